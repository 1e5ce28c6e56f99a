#include "foundation/decoder_settings.h"

#include "foundation/app_registry.h"

namespace {

// The white space between the elements is part of the description as it has always been.
constexpr char16_t kDecoderDescription[] =
    u"<AppRegistry>"
    u"\t\t\t\t   <company>GNU</company>"
    u"\t\t\t\t   <appliction>ffdshow</appliction>"
    u"\t\t\t\t   <key type=dword default=0>multipleInstances</key>"
    u"\t\t\t\t   <key type=dword default=0>isWhitelist</key>"
    u"\t\t\t\t   <key type=dword default=1>h264</key>"
    u"\t\t\t\t   </AppRegistry>";

}  // namespace

void ApplyDecoderSettings() {
    CAppRegistry registry;
    registry.Load(kDecoderDescription);
}
