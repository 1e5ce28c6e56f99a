// Builds skinned windows from mutated descriptions off screen: a bounded, repeatable run
// (fixed seed) over seed descriptions that use every element and kind, with a small mutator
// that cuts, repeats and splices description text. Every window is built, painted and
// destroyed; a crash or a sanitizer report fails the run.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "controls/register_control_kinds.h"
#include "platform/message_box.h"
#include "skin/skin_dialog.h"

namespace {

// The .bmp names here are the files main writes, so a whole seed finds its pictures. main runs the
// first three rounds unmutated, one per seed; a fourth seed needs that 3 raised to be run whole
// too.
const char* const kSeeds[] = {
    "<skin src='bg.bmp' transcolor='' width='0'><font height='12' weight='700' facename='Sans'/>"
    "<area name='drag' width='100%' height='20'/><area name='help' x='5' y='5' width='10' "
    "height='10' href='help.html'/><image name='logo' src='dot.bmp' align='right' x='-10' "
    "visible='true' transcolor='#FF00FF'/><text name='title'>T\\\\nU</text>"
    "<control name='play' x='10' y='40'><state type='hover' src='dot.bmp'/><state "
    "src='dot.bmp'/><tooltip>Play</tooltip></control><control name='chk' type='imgcheckbox' "
    "visible='true'><state type='click' src='dot.bmp'/></control>"
    "<group x='10' y='60' width='-20' height='50%' backcolor='#202020' src='dot.bmp'>"
    "<control name='lbl' type='static' notify='true' textalign='center' visible='true' "
    "width='50' height='12'>Hi</control><group width='10' height='10'/></group></skin>",
    "<dlg width='320' height='240' border='true' backcolor='#FFFFFF'>"
    "<control name='ed' type='editbox' border='true' password='*' readonly='false' "
    "textalign='right' width='80' height='20' visible='true'>1<range>1</range><range>9</range>"
    "</control><control name='files' type='listctrl' header='true' autosize='true' "
    "sort='true' y='30' width='200' height='80' visible='true'><column width='80' "
    "textalign='center'>Name</column><column width='-5'>Size</column></control>"
    "<control name='vol' type='slider' range='true' transcolor='' y='120' visible='true'>"
    "<channel src='bar.bmp'/><active src='bar.bmp'/><thumb src='dot.bmp'/></control>"
    "<control name='r1' type='radio' y='150' visible='true'>A</control><control name='r2' "
    "type='radio' y='170'>B</control><control name='g' type='groupbox'>G</control>"
    "<control name='b' type='button' visible='true'>B</control><control name='c' "
    "type='checkbox'>C</control><control name='pick' type='combobox' height='100'>"
    "<list>a</list><list>b</list></control><control name='d' type='date'/>"
    "<control name='t' type='time' visible='true'/><control name='m' type='map' src='page'/>"
    "<control name='s' type='speed'/><control name='gr' type='graph'/>"
    "<control name='p' type='vrkplayer'><view name='v' width='50%' height='50%'/></control>"
    "</dlg>",
    "<w width='300' height='200'><control name='tabs' type='sheet' width='280' height='180' "
    "visible='true'><page name='p1' title='One' src='bg.bmp' transcolor=''><control "
    "name='ok' type='button' visible='true'>OK</control><text name='x'>x</text></page>"
    "<page name='p2' title='Two'><control name='tabs' type='sheet'><page name='deep'/>"
    "</control></page></control></w>",
};

// Mutate drops these in at random places, so tags open without closing or close without opening.
// Attributes start with a space so they can follow a tag name or another attribute. 2147483647 is
// the largest 32-bit int, and main writes no missing.bmp.
const char* const kTokens[] = {
    "<control ",
    "<group ",
    "<page ",
    "<image ",
    "<area ",
    "<text>",
    "</control>",
    "</group>",
    "/>",
    ">",
    "<",
    "'",
    "\"",
    "=",
    " name='a'",
    " type='sheet'",
    " type='radio'",
    " type='combobox'",
    " width='-1'",
    " height='100%'",
    " x='-99999'",
    " y='2147483647'",
    " visible='true'",
    " src='bg.bmp'",
    " src='missing.bmp'",
    " transcolor=''",
    " align='center bottom'",
    "\\\\n",
    "&amp;",
    "&#0;",
    "<![CDATA[x]]>",
    "<!-- c -->",
};

// Applies one to four edits, each to the result of the one before, and may return an empty string.
// The draws come from the caller's generator, so adding or dropping one changes the texts made
// after it.
std::string Mutate(std::string text, std::mt19937& random) {
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        const size_t size = text.size();
        const size_t at = size == 0 ? 0 : random() % size;
        // at is below size, so size - at is at least 1 and the modulo never divides by zero. With
        // size 100 and at 90 the remainder is 0 to 9, and adding 1 gives 1 to 10, which cannot
        // pass the end. Empty text gets 0 for both.
        const size_t length = size == 0 ? 0 : random() % std::min<size_t>(size - at, 40) + 1;
        switch (random() % 5) {
            case 0:
                text.erase(at, length);
                break;
            case 1:
                text.insert(at, text.substr(at, length));
                break;
            case 2:
                text.insert(at, kTokens[random() % (sizeof(kTokens) / sizeof(kTokens[0]))]);
                break;
            case 3:
                if (size > 0) {
                    // 32 to 126, printable ASCII. No zero byte can arise, which matters because
                    // main passes the text on through c_str() and would lose what follows one.
                    text[at] = static_cast<char>(32 + random() % 95);
                }
                break;
            default:
                text.resize(at);  // cut short, as a damaged entry would be
                break;
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // the run then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is no number; then no window is built and the run still returns
    // 0.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    WriteBmp("bg.bmp", BmpSpec{64, 48, 24, true, false, 0, [](int x, int y) {
                                   return (x + y) % 7 == 0 ? kRgbMagenta : 0x304050u;
                               }});
    WriteBmp("dot.bmp", BmpSpec{9, 9, 8, true, false, 0,
                                [](int x, int) { return x % 3 == 0 ? kRgbMagenta : 0xFFFF00u; }});
    WriteBmp("bar.bmp", BmpSpec{40, 6, 32, true, false, 0, [](int, int) { return 0x00FF00u; }});
    // Answers at once, so a message box raised for a broken description does not hold up the run.
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    RegisterSkinControlKinds();

    // The standard fixes the output of mt19937, so 810 gives the same texts on each run. Rounds
    // share the one generator: to repeat round 120, run the rounds before it too.
    std::mt19937 random(810);
    int built = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string seed = kSeeds[round % (sizeof(kSeeds) / sizeof(kSeeds[0]))];
        const std::string text = round < 3 ? seed : Mutate(seed, random);
        {
            // The inner block destroys the window before the last processEvents of the round, so
            // events still queued are handled once it is gone.
            CSkinDialog window(CSkinDialog::kSkinTemplateId);
            window.InitDialog();
            window.LoadSkinText(QString::fromUtf8(text.c_str()), true);
            // Every other round the same window is built again from a second text (reload).
            if (round % 2 == 1) {
                // Starts from the seed again, not from text. Round 1 loads the second seed whole
                // and then a mutated form of it into the same window.
                window.LoadSkinText(QString::fromUtf8(Mutate(seed, random).c_str()), true);
            }
            window.show();
            QCoreApplication::processEvents();
            window.grab();
            // Counts windows, not texts: 300 rounds load 450 descriptions and print 300.
            ++built;
        }
        QCoreApplication::processEvents();
    }
    std::printf("built %d windows from mutated descriptions\n", built);
    return 0;
}
