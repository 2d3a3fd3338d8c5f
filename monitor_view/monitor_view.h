// A decoded MAG picture as the PC-98's monitor shows it: its 640 x 400
// screen on a 4:3 tube, so each pixel 5 wide to 6 tall, and each line of the
// 200-line mode twice as tall (screen_fit::monitor_height). The lines are
// resampled by libvips; the width stays. anytomag's preview with --monitor
// and magtopng --monitor both come from here, so they are the same bytes.
#pragma once

#include <string>

#include <vips/vips8>

#include "magview.h"

namespace monitor_view {

// The picture in its palette's colours (as they stand in `pic`), 8-bit
// sRGB, monitor_height() lines tall. Throws vips::VError.
vips::VImage shown(const magview::picture& pic);

// The same as a PNG file's bytes. Throws vips::VError.
std::string png(const magview::picture& pic);

}  // namespace monitor_view
