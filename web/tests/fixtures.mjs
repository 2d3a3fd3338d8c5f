// Pictures for the browser tests, written here from generated pixels:
// Windows bitmaps (file header, 40-byte info header, palette, rows from the
// bottom line up), 24-bit and RLE8, and a JPEG's EXIF orientation.

function header(width, height, bits, compression, paletteEntries, pixelBytes) {
  const offset = 14 + 40 + paletteEntries * 4;
  const bytes = new Uint8Array(offset + pixelBytes);
  const v = new DataView(bytes.buffer);
  bytes.set([0x42, 0x4d]);
  v.setUint32(2, bytes.length, true);
  v.setUint32(10, offset, true);
  v.setUint32(14, 40, true);
  v.setInt32(18, width, true);
  v.setInt32(22, height, true);
  v.setUint16(26, 1, true);
  v.setUint16(28, bits, true);
  v.setUint32(30, compression, true);
  v.setUint32(34, pixelBytes, true);
  v.setUint32(46, paletteEntries, true);
  return { bytes, offset };
}

// A smooth picture with some detail: gradients and a few hard edges.
export function pixel(x, y, width, height) {
  const r = Math.round((255 * x) / Math.max(1, width - 1));
  const g = Math.round((255 * y) / Math.max(1, height - 1));
  const b = (x * 7 + y * 13) % 256;
  return (x > width / 3 && x < width / 2 && y > height / 4) ? [255 - r, 40, 200] : [r, g, b];
}

// A 24-bit bitmap of the pixels `colour(x, y)` gives ([r, g, b], top line
// first).
export function bmpOf(width, height, colour) {
  const stride = (width * 3 + 3) & ~3;
  const { bytes, offset } = header(width, height, 24, 0, 0, stride * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = colour(x, height - 1 - y);
      bytes.set([b, g, r], offset + y * stride + x * 3);
    }
  }
  return bytes;
}

// Uncompressed, 24 or 32 bits a pixel (blue, green, red, and for 32 bits an
// opaque alpha byte); a negative height stores the rows top line first.
export function bmp24(width, height, { bits = 24, topDown = false } = {}) {
  const size = bits / 8;
  const stride = (width * size + 3) & ~3;
  const { bytes, offset } = header(width, topDown ? -height : height, bits, 0, 0, stride * height);
  for (let y = 0; y < height; ++y) {
    const line = topDown ? y : height - 1 - y;
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = pixel(x, line, width, height);
      bytes.set(size === 4 ? [b, g, r, 255] : [b, g, r], offset + y * stride + x * size);
    }
  }
  return bytes;
}

// RLE8: runs of (count, index), each row ended by 0 0, the picture by 0 1.
// Runs of 1 to 40 pixels over a palette of 64 grey-blue colours.
export function rle8(width, height) {
  const palette = [];
  for (let i = 0; i < 64; ++i) palette.push([i * 4, i * 3, 255 - i * 4, 0]);
  const stream = [];
  for (let y = 0; y < height; ++y) {
    let x = 0;
    while (x < width) {
      const run = Math.min(width - x, 1 + ((x * 5 + y * 3) % 40));
      stream.push(run, (x + y * 2) % 64);
      x += run;
    }
    stream.push(0, 0);
  }
  stream.push(0, 1);
  const { bytes, offset } = header(width, height, 8, 1, 64, stream.length);
  bytes.set(palette.flat(), 54);
  bytes.set(stream, offset);
  return bytes;
}

// The JPEG with an EXIF segment (APP1) right after its start marker that
// holds one tag, the orientation: a TIFF header (little-endian), one IFD of
// one entry (tag 0x0112, type SHORT, count 1).
export function withOrientation(jpeg, orientation) {
  const tiff = [
    0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00,  // "II", 42, IFD at 8
    0x01, 0x00,                                      // one entry
    0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,  // orientation, SHORT, 1
    orientation, 0x00, 0x00, 0x00,                   // its value
    0x00, 0x00, 0x00, 0x00,                          // no next IFD
  ];
  const body = [0x45, 0x78, 0x69, 0x66, 0x00, 0x00, ...tiff];  // "Exif\0\0"
  const length = body.length + 2;
  const app1 = [0xff, 0xe1, length >> 8, length & 0xff, ...body];
  const out = new Uint8Array(jpeg.length + app1.length);
  out.set(jpeg.subarray(0, 2));
  out.set(app1, 2);
  out.set(jpeg.subarray(2), 2 + app1.length);
  return out;
}
