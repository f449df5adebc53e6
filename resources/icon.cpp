// The program's icon IDI_APPICON: two speech bubbles at 16, 32 and 48 px.
// The pixels come from the one drawing, resources/plaudo.svg, rendered into
// icon_images.inc; the window icon and the Windows icon file both use them.
#include <cstdint>

#include "platform/resources.h"

namespace plat {
namespace {

#include "resources/icon_images.inc"

const IconImage kAppIconImages[] = {
    {16, 16, kIcon16},
    {32, 32, kIcon32},
    {48, 48, kIcon48},
};

const IconTemplate kAppIcon = {102, kAppIconImages, 3};

}  // namespace

const IconTemplate* FindIconTemplate(int id) { return id == kAppIcon.id ? &kAppIcon : nullptr; }

}  // namespace plat
