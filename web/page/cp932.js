// Code page 932 (Shift-JIS as Windows and the PC-98 have it): the texts a
// user types for the MAG file (comment, user name) are stored in it. The
// browser's decoder is the table: the encoder is that decoder inverted.
// (tulve's console is read in the WebAssembly module, by tulve_console.)
const decoder = new TextDecoder('shift_jis');

let table = null;  // character -> its bytes

function leadBytes() {
  const leads = [];
  for (let b = 0x81; b <= 0x9f; ++b) leads.push(b);
  for (let b = 0xe0; b <= 0xfc; ++b) leads.push(b);
  // Rows 0xED and 0xEE repeat characters of rows 0xFA to 0xFC (the NEC
  // selection of the IBM extensions); the IBM codes win, as on Windows.
  return leads.filter((b) => b !== 0xed && b !== 0xee).concat([0xed, 0xee]);
}

function buildTable() {
  table = new Map();
  const put = (bytes) => {
    const ch = decoder.decode(Uint8Array.from(bytes));
    if (ch.length >= 1 && !ch.includes('\ufffd') && [...ch].length === 1 && !table.has(ch)) {
      table.set(ch, bytes);
    }
  };
  for (let b = 0x00; b <= 0x7f; ++b) put([b]);
  for (let b = 0xa1; b <= 0xdf; ++b) put([b]);
  for (const lead of leadBytes()) {
    for (let trail = 0x40; trail <= 0xfc; ++trail) if (trail !== 0x7f) put([lead, trail]);
  }
}

// The code page 932 bytes of `text`, and the characters it cannot hold.
export function encode(text) {
  if (!table) buildTable();
  const bytes = [];
  const missing = [];
  for (const ch of text) {
    const b = table.get(ch);
    if (b) bytes.push(...b);
    else if (!missing.includes(ch)) missing.push(ch);
  }
  return { bytes: Uint8Array.from(bytes), missing };
}
