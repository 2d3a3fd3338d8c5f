// Pictures for the browser tests, written here from generated pixels:
// Windows bitmaps (file header, 40-byte info header, palette, rows from the
// bottom line up), 24-bit and RLE8, a JPEG's EXIF orientation, and a PNG's
// colour profile.
import { crc32, deflateSync } from 'node:zlib';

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

// An ICC profile (version 2, a display's RGB in the XYZ connection space)
// whose primaries are sRGB's turned round: its red is sRGB's green, its
// green sRGB's blue, its blue sRGB's red, each curve the identity. A pure
// colour stored under it is another pure colour in sRGB: red shows green,
// green blue, blue red. Layout: a 128-byte header, the tag count and
// table (signature, offset, size), then the tags, each 4-byte aligned.
export function turnedPrimaries() {
  const s15 = (v) => Math.round(v * 65536);
  const xyz = (x, y, z) => {
    const b = Buffer.alloc(20);
    b.write('XYZ ', 0, 'latin1');
    [x, y, z].forEach((v, i) => b.writeInt32BE(s15(v), 8 + 4 * i));
    return b;
  };
  const identity = () => Buffer.from('curv\0\0\0\0\0\0\0\0', 'latin1');  // no entries: y = x
  const text = 'Turned primaries';
  const desc = Buffer.alloc(12 + text.length + 1 + 4 + 4 + 2 + 1 + 67);
  desc.write('desc', 0, 'latin1');
  desc.writeUInt32BE(text.length + 1, 8);
  desc.write(text, 12, 'latin1');
  // sRGB's primaries and white point, adapted to D50 as ICC profiles hold them.
  const red = [0.4361, 0.2225, 0.0139];
  const green = [0.3851, 0.7169, 0.0971];
  const blue = [0.1431, 0.0606, 0.7141];
  const tags = [
    ['desc', desc], ['wtpt', xyz(0.9642, 1, 0.8249)],
    ['rXYZ', xyz(...green)], ['gXYZ', xyz(...blue)], ['bXYZ', xyz(...red)],
    ['rTRC', identity()], ['gTRC', identity()], ['bTRC', identity()],
  ];
  const table = Buffer.alloc(4 + 12 * tags.length);
  table.writeUInt32BE(tags.length, 0);
  const bodies = [];
  let at = 128 + table.length;
  tags.forEach(([sig, body], i) => {
    table.write(sig, 4 + 12 * i, 'latin1');
    table.writeUInt32BE(at, 8 + 12 * i);
    table.writeUInt32BE(body.length, 12 + 12 * i);
    const padded = Buffer.alloc((body.length + 3) & ~3);
    body.copy(padded);
    bodies.push(padded);
    at += padded.length;
  });
  const header = Buffer.alloc(128);
  header.writeUInt32BE(at, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntrRGB XYZ ', 12, 'latin1');
  header.write('acsp', 36, 'latin1');
  [0.9642, 1, 0.8249].forEach((v, i) => header.writeInt32BE(s15(v), 68 + 4 * i));
  return Buffer.concat([header, table, ...bodies]);
}

// The PNG with `profile` as its iCCP chunk (name, 0, compression method 0,
// the deflated profile) right after the header chunk, in place of any colour
// space chunk it had. A chunk is its length, type, data and the CRC-32 of
// type and data.
export function withProfile(png, profile) {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const parts = [png.subarray(0, 8)];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const whole = png.subarray(at, at + 12 + length);
    if (!['sRGB', 'gAMA', 'cHRM', 'iCCP'].includes(type)) parts.push(whole);
    if (type === 'IHDR') parts.push(chunk('iCCP', Buffer.concat([Buffer.from('turned\0\0', 'latin1'), deflateSync(profile)])));
    at += 12 + length;
  }
  return Buffer.concat(parts);
}
