// Loading and walking a large document (100,000 scopes, about 10 MB as JSON) in each form, beside
// the raw libraries doing the same walk: RapidJSON's DOM for JSON, tinyxml2 for XML. The binary
// form is measured against the JSON reader.

#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/detail/rapidjson.h"
#include "reflection/xml_document.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

namespace {

// Each group counts as a scope besides its nodes, so a full walk visits 1000 * 101 = 101,000
// scopes.
constexpr int kGroups = 1000;
constexpr int kNodesPerGroup = 100;

// Writes the same content through whichever writer it is given, so the three forms differ in
// encoding only. The id runs on across groups, from 0 to 99,999. Names repeat after 5,000 nodes,
// which with the 1,000 group names stays well below the dictionary's limit.
void fill(qn::DocumentWriter &w) {
	uint32_t id = 0;
	for (int g = 0; g < kGroups; ++g) {
		w.EnterScope("group");
		w.WriteString("name", "group_" + std::to_string(g));
		for (int n = 0; n < kNodesPerGroup; ++n, ++id) {
			w.EnterScope("node");
			w.WriteString("name", "node_" + std::to_string(id % 5000)); // the dictionary holds 65535 strings
			w.WriteUnsigned("id", id);
			// The three floats differ in how long they are as text: x is a multiple of a quarter,
			// y runs from -50.5 to 48.5 in whole steps, and z is mostly a long fraction. The + 1
			// in z keeps id 0 from dividing by zero.
			w.WriteFloat("x", static_cast<float>(id) * 0.25f);
			w.WriteFloat("y", static_cast<float>(n) - 50.5f);
			w.WriteFloat("z", 1.0f / static_cast<float>(id + 1));
			w.WriteBool("visible", (id % 3) != 0);
			w.ExitScope();
		}
		w.ExitScope();
	}
}

// The document in all three forms, held in memory so that no benchmark here touches the disk.
struct Images {
	std::vector<char> nbin;
	std::string json;
	std::string xml;

	Images() {
		qn::BinaryDocumentWriter b;
		fill(b);
		nbin = b.ToBytes();
		qn::JSONDocumentWriter j;
		fill(j);
		json = j.ToString();
		qn::XMLDocumentWriter x;
		fill(x);
		xml = x.ToString();
	}
};

// Made on first use and constant afterwards. Each benchmark takes its image before its loop, so
// the writers are not timed.
const Images &images() {
	static const Images instance;
	return instance;
}

// What every walk adds up, so that nothing is optimised away and the walks can be compared.
struct Sum {
	double floats = 0;
	uint64_t integers = 0;
	// Total length of the group and node names.
	size_t text = 0;
	uint32_t scopes = 0;
};

// The engine's walk, through the document interface.
Sum walk(qn::DocumentReader &r) {
	Sum sum;
	// Neither loop calls ExitScope. The walk relies on a failed EnterNextSiblingScope leaving the
	// reader in the parent scope: when the nodes run out, the outer loop's next call has to move
	// on from the group, not from its last node.
	for (bool group = r.EnterFirstChildScope(); group; group = r.EnterNextSiblingScope()) {
		++sum.scopes;
		std::string name;
		r.ReadString("name", name);
		// Counted before the inner loop, which reuses the same string for the node names.
		sum.text += name.size();
		for (bool node = r.EnterFirstChildScope(); node; node = r.EnterNextSiblingScope()) {
			++sum.scopes;
			uint32_t id = 0;
			float x = 0, y = 0, z = 0;
			bool visible = false;
			r.ReadString("name", name);
			r.ReadUnsigned("id", id);
			r.ReadFloat("x", x);
			r.ReadFloat("y", y);
			r.ReadFloat("z", z);
			r.ReadBool("visible", visible);
			sum.text += name.size();
			// A visible node adds one more than its id, so the flag's value is used as well.
			sum.integers += id + visible;
			sum.floats += x + y + z;
		}
	}
	return sum;
}

// Checks the last iteration's walk by its scope count alone: 101,000 are expected, so a walk that
// stopped early is reported. The throughput uses the size of the form that was read, so across
// forms the times are the figures to compare, not the bytes per second.
void report(benchmark::State &state, const Sum &sum, size_t bytes) {
	if (sum.scopes != kGroups * (kNodesPerGroup + 1))
		state.SkipWithError("walk did not visit every scope");
	state.counters["scopes"] = sum.scopes;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_NBIN(benchmark::State &state) {
	const std::vector<char> &image = images().nbin;
	Sum sum;
	for (auto _ : state) {
		// A new reader for each iteration, so loading, walking and freeing the document are all
		// measured.
		qn::BinaryDocumentReader r;
		if (!r.LoadFromMemory(image.data(), image.size()))
			state.SkipWithError("load failed");
		sum = walk(r);
		benchmark::DoNotOptimize(sum);
	}
	report(state, sum, image.size());
}

void BM_JSON(benchmark::State &state) {
	const std::string &text = images().json;
	Sum sum;
	for (auto _ : state) {
		qn::JSONDocumentReader r;
		if (!r.LoadFromString(text))
			state.SkipWithError("load failed");
		sum = walk(r);
		benchmark::DoNotOptimize(sum);
	}
	report(state, sum, text.size());
}

// The same walk over RapidJSON's DOM: every member holding an object is a scope, values are
// looked up by name.
void BM_RawRapidJSON(benchmark::State &state) {
	const std::string &text = images().json;
	Sum sum;
	for (auto _ : state) {
		rapidjson::Document doc;
		// Parse copies what it needs and leaves the text as it is, so the shared image serves
		// every iteration; in-situ parsing would overwrite it.
		doc.Parse(text.c_str());
		if (doc.HasParseError() || !doc.IsObject())
			state.SkipWithError("parse failed");
		// Starts again from zero, so that report sees one walk and not the total of all
		// iterations.
		sum = Sum{};
		std::string text_value;
		// Scopes are found by iterating, not by name: fill calls every group "group" and every
		// node "node", and FindMember returns only the first match.
		for (auto g = doc.MemberBegin(); g != doc.MemberEnd(); ++g) {
			if (!g->value.IsObject())
				continue;
			++sum.scopes;
			const rapidjson::Value &group = g->value;
			auto name = group.FindMember("name");
			if (name != group.MemberEnd() && name->value.IsString()) {
				text_value.assign(name->value.GetString(), name->value.GetStringLength());
				sum.text += text_value.size();
			}
			for (auto n = group.MemberBegin(); n != group.MemberEnd(); ++n) {
				if (!n->value.IsObject())
					continue;
				++sum.scopes;
				const rapidjson::Value &node = n->value;
				auto m = node.FindMember("name");
				if (m != node.MemberEnd() && m->value.IsString()) {
					text_value.assign(m->value.GetString(), m->value.GetStringLength());
					sum.text += text_value.size();
				}
				m = node.FindMember("id");
				// A missing or mistyped member counts as 0, as do the axes and the flag below.
				// FindMember returns MemberEnd for a missing name, so that is tested before the
				// value is touched.
				uint32_t id = m != node.MemberEnd() && m->value.IsUint() ? m->value.GetUint() : 0;
				float xyz = 0;
				for (const char *axis : {"x", "y", "z"}) {
					m = node.FindMember(axis);
					if (m != node.MemberEnd() && m->value.IsDouble())
						xyz += static_cast<float>(m->value.GetDouble());
				}
				m = node.FindMember("visible");
				const bool visible = m != node.MemberEnd() && m->value.IsBool() && m->value.GetBool();
				sum.integers += id + visible;
				sum.floats += xyz;
			}
		}
		benchmark::DoNotOptimize(sum);
	}
	report(state, sum, text.size());
}

void BM_XML(benchmark::State &state) {
	const std::string &text = images().xml;
	Sum sum;
	for (auto _ : state) {
		qn::XMLDocumentReader r;
		if (!r.LoadFromString(text))
			state.SkipWithError("load failed");
		sum = walk(r);
		benchmark::DoNotOptimize(sum);
	}
	report(state, sum, text.size());
}

// The same walk over tinyxml2's tree: every child node is a scope, values are attributes.
void BM_RawTinyXML2(benchmark::State &state) {
	const std::string &text = images().xml;
	Sum sum;
	for (auto _ : state) {
		// The first argument turns on entity decoding.
		tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
		if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
			state.SkipWithError("parse failed");
		sum = Sum{};
		std::string text_value;
		// The groups are expected directly under the document, with no root element around them.
		for (tinyxml2::XMLNode *g = doc.FirstChild(); g; g = g->NextSibling()) {
			// Counted before the element test, so a declaration or comment at this level would
			// raise the count that report compares with 101,000.
			++sum.scopes;
			const tinyxml2::XMLElement *group = g->ToElement();
			if (!group)
				continue;
			if (const char *name = group->Attribute("name")) {
				text_value = name;
				sum.text += text_value.size();
			}
			for (tinyxml2::XMLNode *n = g->FirstChild(); n; n = n->NextSibling()) {
				++sum.scopes;
				const tinyxml2::XMLElement *node = n->ToElement();
				if (!node)
					continue;
				if (const char *name = node->Attribute("name")) {
					text_value = name;
					sum.text += text_value.size();
				}
				// The query calls leave their target alone when the attribute is missing, so these
				// initial values are the defaults.
				unsigned id = 0;
				float x = 0, y = 0, z = 0;
				bool visible = false;
				node->QueryUnsignedAttribute("id", &id);
				node->QueryFloatAttribute("x", &x);
				node->QueryFloatAttribute("y", &y);
				node->QueryFloatAttribute("z", &z);
				node->QueryBoolAttribute("visible", &visible);
				sum.integers += id + visible;
				sum.floats += x + y + z;
			}
		}
		benchmark::DoNotOptimize(sum);
	}
	report(state, sum, text.size());
}

// Each raw library runs right after the engine's reader of the same form, on the same text.
BENCHMARK(BM_NBIN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTinyXML2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
