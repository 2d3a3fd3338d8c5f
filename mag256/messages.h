// Why a picture cannot be written as a 256-colour MAG file: one line of
// English each; "{}" stands for a value, filled in order.
#pragma once

namespace mag256::text {

inline constexpr char empty[] = "the picture is empty ({} x {})";
inline constexpr char pixel_count[] = "the picture has {} pixels, not {} x {}";
inline constexpr char off_screen[] = "the picture ends at column {}, line {}: a MAG screen ends at 65,535";
inline constexpr char machine_size[] = "the machine field is {} bytes, not 4";
inline constexpr char user_size[] = "the user field is {} bytes, not 18";
inline constexpr char end_byte[] = "the comment holds the end byte 0x1A";
inline constexpr char too_large[] = "the file would pass 4 GiB, beyond the header's offsets";

}  // namespace mag256::text
