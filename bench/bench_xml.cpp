/*
 * Times the XML reader and writer on one made-up skin window. Both benchmarks build the same fixed
 * text before their timed loop, so its construction costs them nothing. The first parses that text
 * into a new tree on every pass and stops with an error if the tree comes out short. The second
 * parses once, then turns the same tree back into text over and over.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/xml_node.h"

namespace {

// A skin window description of the usual size: a window with its pictures and about sixty
// controls, each with a handful of attributes, in the layout the skin files use.
std::u16string SkinWindowDescription() {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
    text +=
        u"<window id=\"main\" x=0 y=0 width=1024 height=700 image=\"main_bg.bmp\" "
        u"mask=\"main_mask.bmp\" transparent=\"#FF00FF\">\r\n";
    text += u"\t<!-- Playback controls -->\r\n";
    const char16_t* kinds[] = {u"button", u"slider", u"text", u"check", u"image", u"list"};
    for (int i = 0; i < 60; ++i) {
        // A letter and a digit keep the 60 ids distinct: 0 gives A0, 27 gives B1 and 59 gives H2.
        const std::u16string n =
            std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        const std::u16string kind = kinds[i % 6];
        // Quoted and unquoted values are mixed, and the tooltip holds entities, so both forms and
        // the unescaping are part of the cost.
        text += u"\t<" + kind + u" id=\"ctl" + n + u"\" x=" + char16_t(u'1' + i % 9) + u"24 y=" +
                char16_t(u'1' + i % 7) + u"6 width=\"48\" height=\"32\" image=\"" + kind + n +
                u".bmp\" hover=\"" + kind + n + u"_h.bmp\" pressed=\"" + kind + n +
                u"_p.bmp\" tooltip=\"Control &quot;" + n + u"&quot; &amp; more\" command=" +
                char16_t(u'0' + i % 10) + u"1>";
        // Every third control, always a button or a check, holds a child element; the others hold
        // text with backslash-escaped angle brackets.
        if (i % 3 == 0) {
            text += u"\r\n\t\t<font name=\"Tahoma\" size=9 color=\"#E0E0E0\" />\r\n\t";
        } else {
            text += u"Label \\<" + n + u"\\>";
        }
        text += u"</" + kind + u">\r\n";
    }
    text += u"</window>\r\n";
    return text;
}

void BM_XmlParseSkinWindow(benchmark::State& state) {
    const std::u16string text = SkinWindowDescription();
    for (auto _ : state) {
        XmlParseOptions options = SystemParseOptions();
        // A new node each pass, so no children are left over from the pass before.
        XmlNode root;
        const char16_t* end = root.Load(text.c_str(), options);
        benchmark::DoNotOptimize(end);
        // The window becomes the root and its 60 controls are children, so fewer means that
        // parsing stopped early.
        if (end == nullptr || root.children.size() < 60) {
            state.SkipWithError("the description did not load");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * sizeof(char16_t)));
    state.SetLabel("XML descriptions parsed");
}
BENCHMARK(BM_XmlParseSkinWindow);

void BM_XmlWriteSkinWindow(benchmark::State& state) {
    const std::u16string text = SkinWindowDescription();
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    root.Load(text.c_str(), options);
    for (auto _ : state) {
        std::u16string written = root.GetXML(XmlWriteOptions::Shared());
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("XML descriptions written");
}
BENCHMARK(BM_XmlWriteSkinWindow);

}  // namespace
