// tulve's console messages and what they mean in English, as the README's
// table of console messages gives them. A message is found by its text; the
// code in parentheses at its end, when there is one, names the step.
const meanings = [
  ['ﾊﾟﾗﾒｰﾀが誤っています。', 'The parameters are wrong.'],
  ['ﾊﾟﾚｯﾄのﾌｧｲﾙ名がありません。', 'There is no palette file name.'],
  ['ｱｲｺﾝ番号が誤っています。', 'The icon number is wrong: it needs three digits, 001 to 999.'],
  ['ﾌｧｲﾙ名が長すぎます。', 'The file name is too long (up to 63 bytes).'],
  ['入力ﾌｧｲﾙ名に拡張子が付けられていないか、誤りがあります。', 'The input file name has no extension, or a wrong one.'],
  ['ﾒﾓの領域が取れませんでした。', 'Could not get memory for the memo.'],
  ['がｵｰﾌﾟﾝ出来ませんでした。', 'Could not open the memo or palette file.'],
  ['が読み込めませんでした。', 'Could not read the file: the memo file is empty, or the palette file has fewer than 32 data lines.'],
  ['の書式が誤っています。', 'The format of the palette file is wrong: a line does not hold three numbers r,g,b from 0 to 255 (the line follows the message).'],
  ['ｿｰｽﾌｧｲﾙをｵｰﾌﾟﾝ出来ません。', 'Cannot open the source file.'],
  ['ﾃﾞｨｽﾃｨﾈｰｼｮﾝﾌｧｲﾙを作成出来ません。', 'Cannot create the destination file.'],
  ['ﾃﾞｨｽﾃｨﾈｰｼｮﾝﾌｧｲﾙがｿｰｽﾌｧｲﾙと同じです。', 'The destination file is the same as the source file.'],
  ['ﾃﾝﾎﾟﾗﾘﾌｧｲﾙをｵｰﾌﾟﾝ出来ません。', 'Cannot open the temporary files.'],
  ['ｻﾎﾟｰﾄしていない拡張子です。', 'Unsupported extension: not .bmp, .dib, .rle or .ico.'],
  ['BMPﾌｧｲﾙではありません。', 'Not a BMP file: it does not begin with "BM".'],
  ['ｻﾎﾟｰﾄしていないﾍｯﾀﾞｰ形式です。', 'Unsupported header format: an info header of another size than 12, 40, 108 or 124 bytes.'],
  ['ｻﾎﾟｰﾄしていないﾃﾞｰﾀ形式です。', 'Unsupported data format: the header claims more than 256 palette entries.'],
  ['ｻﾎﾟｰﾄしていない画像形式です。', 'Unsupported image format: a depth other than 1, 4, 8 and 24 bits, or a palette area larger than 1024 bytes.'],
  ['画像ｻｲｽﾞが大きすぎます。', 'The image is too large: at most 10920 pixels wide (10912 for 1-bit bitmaps) and 32767 lines.'],
  ['ﾒﾓﾘが足りません。', 'Not enough memory for a working buffer.'],
  ['ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。', 'The temporary space is too small, or a file write error occurred.'],
  ['ﾌｧｲﾙの書き込みｴﾗｰが発生しました。', 'A file write error occurred while writing the MAG file.'],
  ['ﾌｧｲﾙ読み込みｴﾗｰが発生しました。', 'A file read error occurred.'],
  ['ICOﾌｧｲﾙではありません。', 'Not an ICO file: its type field is not 1.'],
  ['指定された番号のｱｲｺﾝはありません。', 'There is no icon with the given number.'],
  ['ｻﾎﾟｰﾄしていない色数のｱｲｺﾝです。', 'An icon of an unsupported colour count (not 2, 8, 16 or 256).'],
];

// What the code at the end of a message adds.
const steps = {
  a1: 'working buffer 1 (also: a width of 0)',
  a2: 'the whole-picture array (also: a height of 0, or a negative height, that is a top-down bitmap)',
  a4: 'the flag array of the whole picture',
  b1: 'the file ends inside the file header',
  b2: 'the file ends inside the header size',
  b3: 'the file ends inside the Windows info header',
  b4: 'the palette could not be read',
  b5: 'the file ends inside the OS/2 core header',
  b6: 'the palette could not be read',
  b18: 'the RLE stream ends inside a delta',
  b19: 'the RLE stream ends inside an absolute run',
  b24: 'the RLE stream ends inside a delta',
  b25: 'the RLE stream ends inside an absolute run',
  i1: 'the icon file ends inside its header',
  i3: 'the icon file ends inside its directory',
  i5: "the icon's palette could not be read",
  m1: 'the pixel scratch file could not be written',
  m2: 'the flag-B scratch file could not be written',
};
for (const code of ['b7', 'b9', 'b11', 'b13', 'i6', 'i8', 'i10']) steps[code] = 'a pixel row could not be read: the file ends before its last row';
for (const code of ['b8', 'b10', 'b12', 'b14', 'b15', 'b16', 'b17', 'b20', 'b21', 'b22', 'b23', 'b26', 'i7', 'i9', 'i11']) {
  steps[code] = 'a row could not be written to the RGB scratch file';
}
for (let n = 3; n <= 10; ++n) steps[`a${n}`] ??= `working buffer ${n}`;

// The texts the page knows, each a part of one of tulve's messages.
export const knownTexts = meanings.map(([text]) => text);

// The English meaning of a console line, or '' when it is no message.
export function meaning(line) {
  const found = meanings.find(([text]) => line.includes(text));
  if (!found) return '';
  const code = /\(([abim]\d+)\)\s*$/.exec(line);
  const step = code && steps[code[1]];
  return step ? `${found[1]} (${code[1]}: ${step}.)` : found[1];
}

// The refusals: pictures that tulve does not read but the browser may.
const refusals = [
  'BMPﾌｧｲﾙではありません。',
  'ｻﾎﾟｰﾄしていないﾍｯﾀﾞｰ形式です。',
  'ｻﾎﾟｰﾄしていないﾃﾞｰﾀ形式です。',
  'ｻﾎﾟｰﾄしていない画像形式です。',
  'ｻﾎﾟｰﾄしていない色数のｱｲｺﾝです。',
  'ICOﾌｧｲﾙではありません。',
];

// True when the console's lines end in a refusal of the picture's kind,
// rather than in a fault of the file: a top-down bitmap (a negative height
// on the attribute line, then "(a2)") is one too.
export function refused(lines) {
  const last = lines.findLast((l) => meaning(l)) || '';
  if (refusals.some((text) => last.includes(text))) return true;
  return last.endsWith('(a2)') && lines.some((l) => /×-\d/.test(l));
}
