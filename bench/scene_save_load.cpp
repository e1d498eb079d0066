// A scene of 1,000 nodes (transforms, each below the one a quarter of its index; 100 objects
// naming their geometry by path; 10 lights; one take of 50 tracks) saved and loaded as a JSON
// scene document with SaveScene and LoadScene through a memory file system, with the commit that
// lands the nodes in a new scene; beside the same values written and parsed by hand with raw
// RapidJSON into plain records.

#include "engine/render/render_geometry.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "reflection/detail/rapidjson.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/components/light.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_serializer.h"
#include "scene/graph/component_registry.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// 25 animations of two tracks make the take's 50 tracks. Whole checks a loaded take against this
// count.
constexpr int kTakeAnims = 25; // two tracks each
constexpr int kKeysPerTrack = 8;
// Factor from the records' time unit to the scene's. Being 64-bit, it makes k.t * kMs a 64-bit
// product; in 32 bits a key time above 2147 would overflow.
constexpr int64_t kMs = 1000000;
const char *const kPath = "bench/scene.json";

// The values of one node, as the scene holds them and as the hand-written form keeps them.
struct NodeValues {
	uint32_t uid = 0;
	std::string name;
	qn::Vector3 position, rotation, scale{1.f, 1.f, 1.f};
	int parent = -1; // index
	std::string geometry; // empty: no object
	bool light = false;
	float intensity = 1.f, range = 0.f;
};

struct KeyValues {
	int32_t t;
	float v[3];
};
struct TrackValues {
	bool vector;
	std::string target;
	std::vector<KeyValues> keys;
};
struct AnimValues {
	std::string target;
	std::vector<TrackValues> tracks;
};

std::vector<NodeValues> MakeNodes(int count) {
	std::vector<NodeValues> nodes(static_cast<size_t>(count));
	for (int i = 0; i < count; ++i) {
		NodeValues &n = nodes[size_t(i)];
		n.uid = uint32_t(i + 1);
		n.name = "node_" + std::to_string(i);
		n.position = qn::Vector3(float(i), float(i % 7) * 2.f, -0.5f * float(i));
		n.rotation = qn::Vector3(0.01f * float(i % 13), 0.02f * float(i % 11), 0.f);
		n.scale = qn::Vector3(1.f + 0.001f * float(i), 1.f, 1.f);
		// Four children to a node: 1 to 4 hang below 0, 5 to 8 below 1, and 999 below 249. The
		// division keeps a parent's index below its child's, which BuildScene relies on.
		n.parent = i > 0 ? (i - 1) / 4 : -1;
		if (i % 10 == 0)
			n.geometry = "geometries/mesh_" + std::to_string(i / 10) + ".geo";
		// Nodes 5, 105 and so on to 905 get a light, ten in 1,000. None of them is a multiple of
		// ten, so no node has both a light and an object.
		if (i % 100 == 5) {
			n.light = true;
			n.intensity = 1.5f + 0.1f * float(i / 100);
			n.range = 20.f + float(i / 100);
		}
	}
	return nodes;
}

std::vector<AnimValues> MakeAnims(int count) {
	std::vector<AnimValues> anims;
	for (int a = 0; a < kTakeAnims; ++a) {
		AnimValues anim;
		// Animation 3 targets node_120 and the last one node_960. The remainder wraps the index so
		// that the name exists at smaller counts too; count must not be zero.
		anim.target = "node_" + std::to_string((a * 40) % count);
		for (int k = 0; k < 2; ++k) {
			TrackValues track{k == 1, k == 1 ? "Transform.Position" : "Light.DiffuseIntensity", {}};
			// Keys are 125 apart, from 0 to 875. Key 3 of animation 2 is t = 375 with v = {5, 1.5,
			// -3}; a float track uses just the 5.
			for (int key = 0; key < kKeysPerTrack; ++key)
				track.keys.push_back({key * 125, {float(a + key), float(key) * 0.5f, -float(key)}});
			anim.tracks.push_back(std::move(track));
		}
		anims.push_back(std::move(anim));
	}
	return anims;
}

// Process-wide state the engine reads through its globals: made once, never freed.
struct Environment {
	// The members are constructed before this body runs, although they are declared below it, so
	// memory already holds its driver when it is mounted.
	Environment() {
		qn_test::InstallProcessSceneTypes();
		qn::RegisterCoreComponentFactories(&components);
		qn::g_component_registry = &components;
		files.Mount(memory);
		qn::g_file_system = &files;
	}
	qn::ComponentRegistry components;
	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
};

Environment &environment() {
	static Environment *instance = new Environment;
	return *instance;
}

// --- through the scene document ---

std::shared_ptr<qn::Scene> BuildScene(const std::vector<NodeValues> &values, const std::vector<AnimValues> &anims) {
	auto scene = qn::NewScene(nullptr);
	std::vector<std::shared_ptr<qn::Node>> nodes;
	for (const NodeValues &v : values) {
		auto node = std::make_shared<qn::Node>(v.name);
		node->AddComponent(std::make_shared<qn::Transform>(v.position, v.rotation, v.scale));
		// The parent was pushed in an earlier round of this loop, since its index is smaller; a
		// record naming a later node would read past the end of nodes.
		if (v.parent >= 0)
			node->GetTransform()->SetParent(nodes[size_t(v.parent)]);
		if (!v.geometry.empty()) {
			auto object = std::make_shared<qn::Object>();
			object->SetGeometry(std::make_shared<qn::RenderGeometry>(v.geometry));
			node->AddComponent(object);
		}
		if (v.light) {
			auto light = std::make_shared<qn::Light>();
			light->SetDiffuseIntensity(v.intensity);
			light->SetRange(v.range);
			node->AddComponent(light);
		}
		scene->AddNode(node);
		nodes.push_back(node);
	}
	auto take = std::make_shared<qn::AnimTake>();
	take->name = "take";
	take->end = 1000 * kMs;
	for (const AnimValues &a : anims) {
		auto anim = std::make_shared<qn::Anim>();
		anim->target = a.target;
		for (const TrackValues &t : a.tracks) {
			// The value type is a template argument of the track, so the flag has to be turned
			// into a type here. The float branch drops v[1] and v[2].
			if (t.vector) {
				auto track = std::make_shared<qn::AnimTrackT<qn::Vector3, qn::Vector3>>();
				track->target = t.target;
				for (const KeyValues &k : t.keys)
					track->keys.push_back({k.t * kMs, qn::Vector3(k.v[0], k.v[1], k.v[2])});
				anim->tracks.push_back(track);
			} else {
				auto track = std::make_shared<qn::AnimTrackT<float, float>>();
				track->target = t.target;
				for (const KeyValues &k : t.keys)
					track->keys.push_back({k.t * kMs, k.v[0]});
				anim->tracks.push_back(track);
			}
		}
		take->anims.push_back(anim);
	}
	scene->GetTakes().push_back(take);
	// The commit is waited for before the scene is returned, so the caller saves a scene whose
	// nodes have landed.
	scene->Commit();
	scene->WaitCommit(true);
	return scene;
}

// Saves `source`, loads the document into a new scene and commits it; the new scene.
std::shared_ptr<qn::Scene> SaveAndLoad(qn::Scene &source) {
	// Null means that either step failed. Each call uses the same path, so the load reads what
	// this call has just saved.
	if (!qn::SaveScene(source, kPath, nullptr))
		return nullptr;
	auto scene = qn::NewScene(nullptr);
	if (!qn::LoadScene(*scene, kPath, nullptr))
		return nullptr;
	scene->Commit();
	scene->WaitCommit(true);
	return scene;
}

// Whether the loaded scene holds what the source held.
bool Whole(const qn::Scene &loaded, const std::vector<NodeValues> &values) {
	// Compares counts, not names, transforms or key values. The sizes are tested first, so the
	// first take exists when it is read.
	if (loaded.GetNodes().size() != values.size() || loaded.GetTakes().size() != 1 ||
	    loaded.GetTakes()[0]->anims.size() != size_t(kTakeAnims))
		return false;
	size_t objects = 0, lights = 0, parented = 0;
	for (const auto &node : loaded.GetNodes()) {
		objects += node->GetObject() ? 1 : 0;
		lights += node->GetLight() ? 1 : 0;
		parented += node->GetTransform() && node->GetTransform()->GetParent() ? 1 : 0;
	}
	// For 1,000 nodes: 100 objects, 10 lights and 999 nodes with a parent, all but the root. The
	// divisions agree with MakeNodes at multiples of 100; 1,005 nodes would hold 101 objects
	// against the 100 expected here.
	return objects == values.size() / 10 && lights == values.size() / 100 && parented == values.size() - 1;
}

void BM_SceneLoadJson_Quenor(benchmark::State &state) {
	environment();
	const std::vector<NodeValues> values = MakeNodes(int(state.range(0)));
	const auto source = BuildScene(values, MakeAnims(int(state.range(0))));
	// One untimed round trip first. An error set here keeps the loop below from running, so no
	// time is reported for a scene that lost something.
	if (const auto check = SaveAndLoad(*source); !check || !Whole(*check, values))
		state.SkipWithError("the scene does not come back whole from its document");
	for (auto _ : state) {
		// Covers saving, loading and the commit, and also the destruction of the loaded scene,
		// which goes out of scope inside the loop.
		const auto loaded = SaveAndLoad(*source);
		benchmark::DoNotOptimize(loaded.get());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- by hand with RapidJSON: the same values, into plain records ---

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Writes an object of three numbers under the name, the shape ReadVector3 expects. Widening float
// to double is exact.
void Vector3(JsonWriter &w, const char *name, const qn::Vector3 &v) {
	w.Key(name);
	w.StartObject();
	w.Key("x");
	w.Double(double(v.x));
	w.Key("y");
	w.Double(double(v.y));
	w.Key("z");
	w.Double(double(v.z));
	w.EndObject();
}

// Emits the document front to back in one pass. Each key must be followed by exactly one value and
// each Start call matched by its End call, or the text is not valid JSON.
void HandWrite(JsonWriter &w, const std::vector<NodeValues> &nodes, const std::vector<AnimValues> &anims) {
	w.StartObject();
	w.Key("Scene");
	w.StartObject();
	w.Key("Nodes");
	w.StartArray();
	for (const NodeValues &n : nodes) {
		w.StartObject();
		w.Key("Uid");
		w.Uint(n.uid);
		w.Key("Name");
		w.String(n.name.c_str());
		w.Key("Components");
		w.StartObject();
		w.Key("Transform");
		w.StartObject();
		Vector3(w, "Position", n.position);
		Vector3(w, "Rotation", n.rotation);
		Vector3(w, "Scale", n.scale);
		w.EndObject();
		if (!n.geometry.empty()) {
			w.Key("Object");
			w.StartObject();
			w.Key("Geometry");
			w.String(n.geometry.c_str());
			w.EndObject();
		}
		// The member's presence is the flag: HandRead sets light when it finds it.
		if (n.light) {
			w.Key("Light");
			w.StartObject();
			w.Key("DiffuseIntensity");
			w.Double(double(n.intensity));
			w.Key("Range");
			w.Double(double(n.range));
			w.EndObject();
		}
		w.EndObject();
		w.EndObject();
	}
	w.EndArray();
	w.Key("NodeHierarchy");
	w.StartArray();
	// Links go by uid rather than index: node 5, whose parent is 1, is written as Node 6 and
	// Parent 2. The root gets no entry, and HandRead leaves its parent at -1.
	for (const NodeValues &n : nodes)
		if (n.parent >= 0) {
			w.StartObject();
			w.Key("Node");
			w.Uint(n.uid);
			w.Key("Parent");
			w.Uint(nodes[size_t(n.parent)].uid);
			w.EndObject();
		}
	w.EndArray();
	w.Key("Takes");
	w.StartArray();
	w.StartObject();
	w.Key("Name");
	w.String("take");
	w.Key("Start");
	w.Int(0);
	w.Key("End");
	w.Int(1000);
	w.Key("Animations");
	w.StartArray();
	for (const AnimValues &a : anims) {
		w.StartObject();
		w.Key("Target");
		w.String(a.target.c_str());
		w.Key("Tracks");
		w.StartArray();
		for (const TrackValues &t : a.tracks) {
			w.StartObject();
			w.Key("StorageType");
			w.String(t.vector ? "Vector3" : "Float");
			w.Key("OutputType");
			w.String(t.vector ? "Vector3" : "Float");
			w.Key("Target");
			w.String(t.target.c_str());
			w.Key("Kfs");
			w.StartArray();
			for (const KeyValues &k : t.keys) {
				w.StartObject();
				w.Key("t");
				w.Int(k.t);
				w.Key("v");
				w.StartObject();
				// The value sits one level down, under x: a float key holds {"x": 5}, a vector key
				// {"x": {"x": 5, "y": 1.5, "z": -3}}.
				if (t.vector) {
					Vector3(w, "x", qn::Vector3(k.v[0], k.v[1], k.v[2]));
				} else {
					w.Key("x");
					w.Double(double(k.v[0]));
				}
				w.EndObject();
				w.EndObject();
			}
			w.EndArray();
			w.EndObject();
		}
		w.EndArray();
		w.EndObject();
	}
	w.EndArray();
	w.EndObject();
	w.EndArray();
	w.EndObject();
	w.EndObject();
}

float Float(const rapidjson::Value &scope, const char *name, float fallback) {
	auto m = scope.FindMember(name);
	return m != scope.MemberEnd() && m->value.IsNumber() ? float(m->value.GetDouble()) : fallback;
}
qn::Vector3 ReadVector3(const rapidjson::Value &scope, const char *name, const qn::Vector3 &fallback) {
	auto m = scope.FindMember(name);
	if (m == scope.MemberEnd() || !m->value.IsObject())
		return fallback;
	// Falls back for each component by itself: a scale holding just x = 2 reads as {2, 1, 1} over
	// the default of ones.
	return qn::Vector3(Float(m->value, "x", fallback.x), Float(m->value, "y", fallback.y), Float(m->value, "z", fallback.z));
}
// Null stands for both a missing member and a scope that is not an object. The pointer refers into
// the document and lasts no longer than it.
const rapidjson::Value *Member(const rapidjson::Value &scope, const char *name) {
	if (!scope.IsObject())
		return nullptr;
	auto m = scope.FindMember(name);
	return m == scope.MemberEnd() ? nullptr : &m->value;
}

// The records parsed back; false when the text is not what HandWrite makes.
bool HandRead(const char *text, std::vector<NodeValues> &nodes, std::vector<AnimValues> &anims) {
	rapidjson::Document document;
	document.Parse(text);
	const rapidjson::Value *scene = document.HasParseError() ? nullptr : Member(document, "Scene");
	const rapidjson::Value *list = scene ? Member(*scene, "Nodes") : nullptr;
	if (!list || !list->IsArray())
		return false;
	nodes.clear();
	// Table from uid to position in nodes, needed since the links name uids. With uids 1 to 1,000
	// it grows to 1,001 entries, entry 0 standing unused.
	std::vector<size_t> index_of_uid;
	for (const rapidjson::Value &n : list->GetArray()) {
		NodeValues v;
		if (const auto *uid = Member(n, "Uid"); uid && uid->IsUint())
			v.uid = uid->GetUint();
		if (const auto *name = Member(n, "Name"); name && name->IsString())
			v.name = name->GetString();
		if (const auto *components = Member(n, "Components")) {
			if (const auto *t = Member(*components, "Transform")) {
				v.position = ReadVector3(*t, "Position", v.position);
				v.rotation = ReadVector3(*t, "Rotation", v.rotation);
				v.scale = ReadVector3(*t, "Scale", v.scale);
			}
			if (const auto *o = Member(*components, "Object"))
				if (const auto *g = Member(*o, "Geometry"); g && g->IsString())
					v.geometry = g->GetString();
			if (const auto *l = Member(*components, "Light")) {
				v.light = true;
				v.intensity = Float(*l, "DiffuseIntensity", 1.f);
				v.range = Float(*l, "Range", 0.f);
			}
		}
		if (index_of_uid.size() <= v.uid)
			index_of_uid.resize(v.uid + 1, size_t(-1));
		// Taken before the push, when the size equals the index the record is about to get. A
		// repeated uid points to the later node.
		index_of_uid[v.uid] = nodes.size();
		nodes.push_back(std::move(v));
	}
	// Read after all the nodes, so links do not depend on their order. Node 6 with Parent 2 sets
	// nodes[5].parent to 1.
	if (const auto *links = Member(*scene, "NodeHierarchy"); links && links->IsArray())
		for (const rapidjson::Value &link : links->GetArray()) {
			const auto *node = Member(link, "Node"), *parent = Member(link, "Parent");
			if (!node || !parent || !node->IsUint() || !parent->IsUint() || node->GetUint() >= index_of_uid.size() ||
			    parent->GetUint() >= index_of_uid.size())
				continue;
			nodes[index_of_uid[node->GetUint()]].parent = int(index_of_uid[parent->GetUint()]);
		}
	anims.clear();
	const auto *takes = Member(*scene, "Takes");
	// The nodes have been filled by now, so a false from here on leaves them changed and anims
	// empty. Just the first take is read.
	if (!takes || !takes->IsArray() || takes->Empty())
		return false;
	const auto *list_of_anims = Member((*takes)[0], "Animations");
	if (!list_of_anims || !list_of_anims->IsArray())
		return false;
	for (const rapidjson::Value &a : list_of_anims->GetArray()) {
		AnimValues anim;
		if (const auto *target = Member(a, "Target"); target && target->IsString())
			anim.target = target->GetString();
		if (const auto *tracks = Member(a, "Tracks"); tracks && tracks->IsArray())
			for (const rapidjson::Value &t : tracks->GetArray()) {
				TrackValues track{false, {}, {}};
				// Has to be settled before the keys are read, as it decides how each value is
				// taken apart.
				if (const auto *storage = Member(t, "StorageType"); storage && storage->IsString())
					track.vector = std::strcmp(storage->GetString(), "Vector3") == 0;
				if (const auto *target = Member(t, "Target"); target && target->IsString())
					track.target = target->GetString();
				if (const auto *keys = Member(t, "Kfs"); keys && keys->IsArray())
					for (const rapidjson::Value &k : keys->GetArray()) {
						const auto *time = Member(k, "t"), *value = Member(k, "v");
						if (!time || !time->IsInt() || !value)
							continue;
						KeyValues key{time->GetInt(), {0.f, 0.f, 0.f}};
						if (track.vector) {
							const qn::Vector3 v = ReadVector3(*value, "x", qn::Vector3(0.f, 0.f, 0.f));
							key.v[0] = v.x, key.v[1] = v.y, key.v[2] = v.z;
						} else {
							// The other two components stay zero, so {5, 1.5, -3} in the source
							// record comes back as {5, 0, 0}.
							key.v[0] = Float(*value, "x", 0.f);
						}
						track.keys.push_back(key);
					}
				anim.tracks.push_back(std::move(track));
			}
		anims.push_back(std::move(anim));
	}
	return true;
}

void BM_SceneLoadJson_RapidJson(benchmark::State &state) {
	const std::vector<NodeValues> values = MakeNodes(int(state.range(0)));
	const std::vector<AnimValues> anims = MakeAnims(int(state.range(0)));
	// Kept across iterations: HandRead clears both vectors but their storage stays, so later
	// rounds need not grow them again.
	std::vector<NodeValues> read;
	std::vector<AnimValues> read_anims;
	for (auto _ : state) {
		rapidjson::StringBuffer buffer;
		JsonWriter writer(buffer);
		HandWrite(writer, values, anims);
		if (!HandRead(buffer.GetString(), read, read_anims) || read.size() != values.size() ||
		    read_anims.size() != anims.size())
			state.SkipWithError("the records did not read back");
		benchmark::DoNotOptimize(read.data());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Both rows take the same count, so their times compare directly. It has to be a multiple of 100
// for the counts in Whole to agree.
BENCHMARK(BM_SceneLoadJson_Quenor)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneLoadJson_RapidJson)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
