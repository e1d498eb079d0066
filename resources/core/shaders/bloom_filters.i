// The filters the bloom passes share. Offsets are in texels of the texture being sampled, so
// one set of functions serves every level of the pyramid whatever its size.

float BloomLuminance(vec3 c) {
	return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

vec2 BloomTexelSize(tex2D t) {
	return vec2(1.0, 1.0) / vec2(textureSize(t, 0));
}

// Soft-knee threshold: a quadratic ramp of width 2 x knee around the threshold joins the linear
// part smoothly, so colours just below it fade in instead of popping.
vec4 BloomQuadraticThreshold(vec4 c, float threshold, float knee) {
	float l = BloomLuminance(c.rgb);
	float r = clamp(l - threshold + knee, 0.0, 2.0 * knee);
	r = r * r / (4.0 * knee);
	return c * (max(r, l - threshold) / max(l, 0.00001));
}

vec4 BloomDownsample4(tex2D t, vec2 uv) {
	vec2 d = BloomTexelSize(t);
	vec4 sum = texture2D(t, uv + vec2(-d.x, -d.y));
	sum += texture2D(t, uv + vec2(d.x, -d.y));
	sum += texture2D(t, uv + vec2(-d.x, d.y));
	sum += texture2D(t, uv + vec2(d.x, d.y));
	return sum * 0.25;
}

// Four overlapping 2 x 2 groups of the outer 3 x 3 grid plus the four inner taps: wider support
// than the 4-tap filter, which keeps small bright spots from flickering as they move.
vec4 BloomDownsample13(tex2D t, vec2 uv) {
	vec2 d = BloomTexelSize(t);
	vec4 a = texture2D(t, uv + d * vec2(-2.0, -2.0));
	vec4 b = texture2D(t, uv + d * vec2(0.0, -2.0));
	vec4 c = texture2D(t, uv + d * vec2(2.0, -2.0));
	vec4 e = texture2D(t, uv + d * vec2(-2.0, 0.0));
	vec4 f = texture2D(t, uv);
	vec4 g = texture2D(t, uv + d * vec2(2.0, 0.0));
	vec4 h = texture2D(t, uv + d * vec2(-2.0, 2.0));
	vec4 i = texture2D(t, uv + d * vec2(0.0, 2.0));
	vec4 j = texture2D(t, uv + d * vec2(2.0, 2.0));
	vec4 inner = texture2D(t, uv + d * vec2(-1.0, -1.0));
	inner += texture2D(t, uv + d * vec2(1.0, -1.0));
	inner += texture2D(t, uv + d * vec2(-1.0, 1.0));
	inner += texture2D(t, uv + d * vec2(1.0, 1.0));
	vec4 groups = (a + b + e + f) + (b + c + f + g) + (e + f + h + i) + (f + g + i + j);
	return (groups * 0.25 + inner) * 0.125;
}

vec4 BloomUpsampleBox(tex2D t, vec2 uv, float radius) {
	vec2 d = BloomTexelSize(t) * (0.5 * radius);
	vec4 sum = texture2D(t, uv + vec2(-d.x, -d.y));
	sum += texture2D(t, uv + vec2(d.x, -d.y));
	sum += texture2D(t, uv + vec2(-d.x, d.y));
	sum += texture2D(t, uv + vec2(d.x, d.y));
	return sum * 0.25;
}

vec4 BloomUpsampleTent(tex2D t, vec2 uv, float radius) {
	vec2 d = BloomTexelSize(t) * radius;
	vec4 sum = texture2D(t, uv + d * vec2(-1.0, -1.0));
	sum += texture2D(t, uv + d * vec2(0.0, -1.0)) * 2.0;
	sum += texture2D(t, uv + d * vec2(1.0, -1.0));
	sum += texture2D(t, uv + d * vec2(-1.0, 0.0)) * 2.0;
	sum += texture2D(t, uv) * 4.0;
	sum += texture2D(t, uv + d * vec2(1.0, 0.0)) * 2.0;
	sum += texture2D(t, uv + d * vec2(-1.0, 1.0));
	sum += texture2D(t, uv + d * vec2(0.0, 1.0)) * 2.0;
	sum += texture2D(t, uv + d * vec2(1.0, 1.0));
	return sum * (1.0 / 16.0);
}
