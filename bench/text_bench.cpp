// Throughput of the XML reader and the file decoding.
//
//   BuildTree/<MiB>        parse of a generated UTF-16 document of that many
//                          MiB of text (nested elements with text and attributes)
//   Pugixml*/<MiB>         the same UTF-16 bytes parsed by pugixml, for scale
//   DeepNesting/<levels>   well-formed nesting, for linear time without recursion
//   Unclosed/<levels>      nested elements never closed
//   StrayEndTags/<levels>  nested elements, then as many end tags matching none
//   LoadFile10MiB          reading, decoding and parsing a 10 MiB UTF-8 file
#include "backends/host/host_platform.h"
#include "base/wstr.h"
#include "text/xml_doc.h"

#include <benchmark/benchmark.h>

#ifdef ORV_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace orv {
namespace {

// One MiB is 1,048,576 bytes; Document divides by two because each UTF-16 unit takes two bytes.
constexpr std::size_t kMiB = 1 << 20;

// A language-file-like document of at least `units` UTF-16 units: sections
// of groups of items with attributes, references, comments and a few levels
// of nesting.
std::u16string MakeDocument(std::size_t units) {
    std::u16string text =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Strings version=\"2\">\r\n";
    // Size is checked only between sections, so the text ends on a whole section and can exceed
    // `units` by up to one section (4 groups of 6 items, an Empty and a nested chain) before the
    // closing root tag is added.
    for (int s = 0; text.size() < units; ++s) {
        text += FormatW(u"  <Section id=\"s%d\" name='Section number %d'>\r\n", s, s);
        text += u"    <!-- items of this section -->\r\n";
        for (int g = 0; g < 4; ++g) {
            text += FormatW(u"    <Group id=\"g%d\" kind=\"list\">\r\n", g);
            for (int i = 0; i < 6; ++i)
                text += FormatW(u"      <Item key=\"k%d\" value=\"v%d\" flag='yes'>Text of item "
                                u"%d &amp; a little more text</Item>\r\n",
                                i, i, i);
            text += u"      <Empty a=\"1\" b=\"two\"/>\r\n";
            text +=
                u"      <Nested level=\"1\"><Nested level=\"2\"><Leaf at=\"3\">leaf &lt;text&gt;"
                u"</Leaf></Nested></Nested>\r\n";
            text += u"    </Group>\r\n";
        }
        text += u"  </Section>\r\n";
    }
    text += u"</Strings>\r\n";
    return text;
}

// Documents are cached for the whole process by MiB. For example, Document(10) asks for 10 *
// 1,048,576 / 2 = 5,242,880 units, about 10 MiB of UTF-16 bytes. It is built once and shared, so
// the reader and pugixml parse identical text.
const std::u16string& Document(std::size_t mib) {
    static std::map<std::size_t, std::u16string> cache;
    auto it = cache.find(mib);
    if (it == cache.end())
        it = cache.emplace(mib, MakeDocument(mib * kMiB / 2)).first;
    return it->second;
}

void BuildTree(benchmark::State& state) {
    CXmlDoc doc;
    // The text is set once; each iteration builds the tree again from that same text.
    doc.SetText(Document(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        bool ok = doc.BuildTree();
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("not well formed");
    }
    state.counters["elements"] = doc.NextFree() - 1;
    // The byte count is two per UTF-16 unit, the same figure given for the pugixml runs.
    state.SetBytesProcessed(state.iterations() * doc.Text().size() * 2);
}
BENCHMARK(BuildTree)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

#ifdef ORV_HAVE_PUGIXML
void ParseWithPugixml(benchmark::State& state, unsigned options) {
    const std::u16string& text = Document(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The document is constructed inside the loop, so every iteration includes pugixml's
        // allocation and teardown.
        pugi::xml_document doc;
        pugi::xml_parse_result result =
            doc.load_buffer(text.data(), text.size() * 2, options, pugi::encoding_utf16_le);
        if (!result)
            state.SkipWithError("pugixml failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
void PugixmlDefault(benchmark::State& state) {
    ParseWithPugixml(state, pugi::parse_default);
}
void PugixmlMinimal(benchmark::State& state) {
    // parse_minimal turns off pugixml's escape and end-of-line processing, which gives a cheaper
    // reference than parse_default.
    ParseWithPugixml(state, pugi::parse_minimal);
}
BENCHMARK(PugixmlDefault)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlMinimal)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
#endif

void DeepNesting(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    // The chain is `depth` elements deep around a single character, so depth alone drives the
    // work; SetComplexityN lets the oN fit check that time grows linearly.
    for (std::size_t i = 0; i < depth; ++i)
        text += u"<e>";
    text += u"x";
    for (std::size_t i = 0; i < depth; ++i)
        text += u"</e>";
    CXmlDoc doc;
    doc.SetText(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.BuildTree());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DeepNesting)
    ->RangeMultiplier(2)
    ->Range(100000, 800000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void Unclosed(benchmark::State& state) {
    std::u16string text;
    // Each repetition adds 10 units, so the largest argument, 640000, gives 6.4 million units with
    // no end tag at all.
    for (int i = 0; i < state.range(0); ++i)
        text += u"<e a='1'>t";
    CXmlDoc doc;
    doc.SetText(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.BuildTree());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Unclosed)
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Open elements followed by as many end tags that close none of them.
void StrayEndTags(benchmark::State& state) {
    std::u16string text;
    for (int i = 0; i < state.range(0); ++i)
        text += u"<e>";
    // `</x>` matches no open `<e>`, so the text is not well formed and this times the failing path
    // at the same linear scale.
    for (int i = 0; i < state.range(0); ++i)
        text += u"</x>";
    CXmlDoc doc;
    doc.SetText(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.BuildTree());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(StrayEndTags)
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void LoadFile10MiB(benchmark::State& state) {
    host::HostPlatform host;
    const std::u16string path = u"C:\\bench\\Strings.xml";
    const std::string hostPath = host.files->HostPath(path);
    // The parent folder must exist before writing, or the ofstream opens nothing and the load
    // finds no file.
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    // The document has 10,485,760 units, nearly all ASCII, so its UTF-8 form is about 10 MiB.
    std::u16string text = MakeDocument(10 * kMiB);
    // This replaces the first "UTF-16", the one in the XML declaration, so the declaration matches
    // the UTF-8 bytes written.
    text.replace(text.find(u"UTF-16"), 6, u"UTF-8");
    const std::string bytes = ToUtf8(text);
    // The temporary stream is flushed and closed at the end of this statement, before the first
    // load reads the file.
    std::ofstream(hostPath, std::ios::binary) << bytes;
    CXmlDoc doc;
    for (auto _ : state)
        doc.LoadFile(path);
    // This check looks only at the last iteration's load.
    if (doc.NextFree() < 2)
        state.SkipWithError("nothing parsed");
    // Throughput here counts the UTF-8 file bytes, not UTF-16 bytes as the other benchmarks do.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(LoadFile10MiB)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orv
