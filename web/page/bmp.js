// A 24-bit Windows bitmap of a picture the browser decoded, as tulve reads
// it: file header (14 bytes), BITMAPINFOHEADER (40 bytes), no palette, rows
// from the bottom line up, each pixel blue, green, red, each row padded to a
// multiple of 4 bytes.
const fileHeader = 14;
const infoHeader = 40;

export function bmp24(width, height, rgba) {
  const stride = (width * 3 + 3) & ~3;
  const size = fileHeader + infoHeader + stride * height;
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  bytes[0] = 0x42;  // "BM"
  bytes[1] = 0x4d;
  view.setUint32(2, size, true);
  view.setUint32(10, fileHeader + infoHeader, true);  // offset of the pixels
  view.setUint32(14, infoHeader, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);  // positive: bottom-up
  view.setUint16(26, 1, true);      // planes
  view.setUint16(28, 24, true);     // bits per pixel
  view.setUint32(34, stride * height, true);
  for (let y = 0; y < height; ++y) {
    let from = (height - 1 - y) * width * 4;
    let to = fileHeader + infoHeader + y * stride;
    for (let x = 0; x < width; ++x, from += 4, to += 3) {
      bytes[to] = rgba[from + 2];
      bytes[to + 1] = rgba[from + 1];
      bytes[to + 2] = rgba[from];
    }
  }
  return bytes;
}
