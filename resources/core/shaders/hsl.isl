// Hue, saturation and lightness post-process: the hue turned by u_H (1.0 is a full turn), the
// saturation and the lightness scaled by u_S and u_L; alpha kept.

in {
	tex2D u_tex;
	float u_H = 1.0;
	float u_S = 1.0;
	float u_L = 1.0;
}

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		global %{
vec3 RGBToHSL(vec3 c) {
	float high = max(max(c.r, c.g), c.b);
	float low = min(min(c.r, c.g), c.b);
	float l = (high + low) * 0.5;
	float delta = high - low;
	if (delta <= 0.0)
		return vec3(0.0, 0.0, l);
	float s = l < 0.5 ? delta / (high + low) : delta / (2.0 - high - low);
	float h;
	if (high == c.r)
		h = (c.g - c.b) / delta;
	else if (high == c.g)
		h = 2.0 + (c.b - c.r) / delta;
	else
		h = 4.0 + (c.r - c.g) / delta;
	h /= 6.0;
	if (h < 0.0)
		h += 1.0;
	return vec3(clamp(h, 0.0, 1.0), s, l);
}

float HueToChannel(float p, float q, float t) {
	if (t < 0.0)
		t += 1.0;
	if (t > 1.0)
		t -= 1.0;
	if (t < 1.0 / 6.0)
		return p + (q - p) * 6.0 * t;
	if (t < 0.5)
		return q;
	if (t < 2.0 / 3.0)
		return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
	return p;
}

vec3 HSLToRGB(vec3 hsl) {
	if (hsl.y == 0.0)
		return vec3(hsl.z);
	float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
	float p = 2.0 * hsl.z - q;
	return vec3(HueToChannel(p, q, hsl.x + 1.0 / 3.0), HueToChannel(p, q, hsl.x), HueToChannel(p, q, hsl.x - 1.0 / 3.0));
}
		%}

		source %{
			vec4 c = texture2D(u_tex, gl_FragCoord.xy * vInverseInternalResolution.xy);
			vec3 hsl = RGBToHSL(c.rgb);
			hsl.x += u_H;
			if (hsl.x > 1.0)
				hsl.x -= 1.0;
			hsl.y *= u_S;
			hsl.z *= u_L;
			%out.color% = vec4(HSLToRGB(hsl), c.a);
		%}
	}
}
