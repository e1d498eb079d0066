surface { blend: alpha, no-light: true, terrain: true }
variant { vertex { source %{ %position% = vPosition; %} } pixel { source %{ %out.color% = vec4(1.0); %} } }
