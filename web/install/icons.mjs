// Writes the page's icons, icon-192.png and icon-512.png, drawn from the
// sample picture: its house, 64 x 64 pixels, enlarged 3 and 8 times with
// sharp pixels, as a PC-98 screen shows them.
//
//   node web/install/icons.mjs samples/sample.bmp FOLDER
//
// The sample is a 24-bit bitmap (rows from the bottom up, each padded to
// four bytes); a PNG file is its signature, then chunks of a length, a
// type, the data and the CRC of type and data: the header (IHDR: width,
// height, 8 bits, colour type 2 for RGB), the rows deflated with zlib, each
// after a filter byte 0 (IDAT), and the end (IEND).
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const crop = { x: 36, y: 88, size: 64 };

function readBitmap(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const offset = v.getUint32(10, true);
  const width = v.getInt32(18, true);
  const height = v.getInt32(22, true);
  if (bytes[0] !== 0x42 || bytes[1] !== 0x4d || v.getUint16(28, true) !== 24 || height <= 0) {
    throw new Error('the sample is not a bottom-up 24-bit bitmap');
  }
  const stride = (width * 3 + 3) & ~3;
  // RGB of the pixel at (x, y), y from the top.
  return (x, y) => {
    const at = offset + (height - 1 - y) * stride + x * 3;
    return [bytes[at + 2], bytes[at + 1], bytes[at]];
  };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function png(size, rgb) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB, deflate, filter set 0, no interlace
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) rows.set(rgb(x, y), y * (1 + size * 3) + 1 + x * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const [sample, folder] = process.argv.slice(2);
const pixel = readBitmap(readFileSync(sample));
for (const factor of [3, 8]) {
  const size = crop.size * factor;
  const icon = png(size, (x, y) => pixel(crop.x + Math.floor(x / factor), crop.y + Math.floor(y / factor)));
  writeFileSync(join(folder, `icon-${size}.png`), icon);
}
