// The surface of a material that names none: light grey, matte, lit, casting and receiving
// shadows. It declares no input, so such a material has no values.

variant {
	pixel {
		source %{
			%diffuse% = vec3(0.7, 0.7, 0.7);
			%specular% = vec3(0.1, 0.1, 0.1);
		%}
	}
}
