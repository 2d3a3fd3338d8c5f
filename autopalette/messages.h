// The reasons the palette chooser gives, in English: anytomag shows them as
// the second half of a "anytomag: FILE: reason" line, the page on the card.
#pragma once

namespace autopalette::text {

inline constexpr char wrong_count[] = "the colour count is neither 16 nor 8";
inline constexpr char empty_picture[] = "the picture is empty";
inline constexpr char palette_size[] = "the palette has the wrong number of colours";
inline constexpr char no_picture[] = "no picture";
inline constexpr char out_of_memory[] = "out of memory choosing the palette";
inline constexpr char quality_too_low[] = "the palette cannot reach the quality asked for";
inline constexpr char out_of_range[] = "a palette setting out of range";
inline constexpr char liq_failed[] = "libimagequant failed to choose the palette";

}  // namespace autopalette::text
