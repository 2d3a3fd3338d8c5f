// One of the page's workers: the conversions run here, one at a time, so the
// page stays responsive; the page keeps a few side by side. A file goes to
// the converter as it is when tulve reads it; otherwise (and when tulve
// refuses it, or a size or the palette code is chosen) the browser decodes
// it and the converter gets a 24-bit bitmap.
import { loadCore } from './core.js';
import { decodePicture, placePicture } from './picture.js';

let core = loadCore();
core.then(() => self.postMessage({ ready: true }),
  (e) => self.postMessage({ ready: false, error: String(e) }));

// Whatever fails in one job, its card hears of it and the next job runs.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const job = event.data;
  queue = queue.then(() => handle(job)).catch((e) => failed(job, e));
};

const failure = (e) => `The page failed: ${e && e.message ? e.message : e}`;

async function handle(job) {
  let reply;
  try {
    reply = job.sharedFiles ? await choosePalette(await core, job) : await convert(await core, job);
  } catch (e) {
    reply = { status: -1, console: [], error: failure(e) };
    // A module that failed inside (out of memory, say) is not used again.
    core = loadCore();
  }
  reply.id = job.id;
  const transfer = [reply.source, reply.preview].filter(Boolean).map((p) => p.data.buffer);
  if (reply.mag) transfer.push(reply.mag.buffer);
  self.postMessage(reply, transfer);
}

// The reply that cannot fail to be sent: plain text, nothing transferred.
function failed(job, e) {
  try {
    self.postMessage({ id: job?.id, status: -1, console: [], error: failure(e) });
  } catch { /* the page is gone */ }
}

const lower = (name) => name.toLowerCase();

// A name for the converter: tulve prints it and takes at most 63 bytes, so
// it keeps the file's own name when that is short plain ASCII and is made
// plain and short otherwise; the extension decides how tulve reads it.
function shortName(name, extension) {
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name).replace(/[^A-Za-z0-9_-]/g, '_').slice(0, 40) || 'picture';
  return `${base}${extension}`;
}

const pad3 = (n) => String(n).padStart(3, '0');

function switches(tulve, options, name, files) {
  const args = [];
  if (options.colors === 8) args.push('/8');
  if (options.natural) args.push('/G');
  if (options.memo === 'none') args.push('/M');
  if (options.memo === 'text') {
    files['memo.txt'] = Uint8Array.from([...options.memoBytes, 0x0a]);
    args.push('/Mmemo.txt');
  }
  if (options.palette) {
    files[options.palette.name] = options.palette.bytes;
    args.push(`/P${options.palette.name}`);
  }
  if (tulve.reader(name) === 'icon' && options.icon !== 1) args.push(`/I${pad3(options.icon)}`);
  return args;
}

// One run of tulve on `bytes` named `name`: the MAG file and the console.
function runTulve(tulve, name, bytes, options) {
  const files = { [name]: bytes };
  const args = [name, ...switches(tulve, options, name, files)];
  const magName = `${name.slice(0, -3)}mag`;
  const started = performance.now();
  const run = tulve.run(files, args, options.env, [magName]);
  const milliseconds = performance.now() - started;
  return {
    status: run.status,
    console: run.console,
    failure: run.failure,
    mag: run.status === 0 ? run.outputs[magName] : null,
    converterMilliseconds: milliseconds,
  };
}

// tulve on the picture `image` (RGBA, opaque) with the colours the palette
// code chooses, the same code as anytomag's: tulve gets the palette file
// (/P) and, with libimagequant's dithering, the 4-bit bitmap of exactly
// those colours in place of the 24-bit picture.
function runChosen(tulve, name, image, options) {
  if (options.sharedError) return { status: -1, console: [], error: `No palette was chosen: ${options.sharedError}` };
  const chosen = tulve.palette(image, options.colors, options.autoPalette, options.dither, options.sharedColours);
  if (chosen.error) return { status: -1, console: [], error: `No palette was chosen: ${chosen.error}` };
  const bytes = chosen.bitmap.length ? chosen.bitmap : tulve.bitmap24(image);
  const palette = chosen.paletteFile.length ? { name: 'palette.txt', bytes: chosen.paletteFile } : null;
  return { ...runTulve(tulve, name, bytes, { ...options, palette }), dither: chosen.dither };
}

// A word as a POSIX shell takes it back: quoted unless it is plain.
const quoted = (word) => (word && !/[\s'"\\$`!*?[\]{}()<>|&;#~^]/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`);

// The anytomag command line that writes the same MAG file from the user's
// own file: the page's options in anytomag's words.
function anytomagCommand(fileName, isIcon, options) {
  const words = [];
  for (const [name, text] of Object.entries(options.envText || {})) if (text) words.push(`${name}=${quoted(text)}`);
  words.push('anytomag');
  if (options.colors === 8 || options.colors === 256) words.push('--colors', String(options.colors));
  if (options.natural) words.push('--natural');
  if (options.memo === 'none') words.push('--no-memo');
  if (options.memo === 'text') words.push('--memo', 'memo.txt');
  if (options.palette) words.push('--palette', quoted(options.palette.name));
  // The picture's own colours are anytomag's default; a palette file and
  // the tone curve keep tulve's colours on their own.
  if (options.sharedPalette) words.push('--shared-palette');
  else if (options.colors === 256) { /* always the picture's own */ }
  else if (!options.autoPalette && !options.natural && !options.palette) words.push('--fixed-palette');
  // With tulve's colours its own dither is the only one, and anytomag's
  // --dither means the palette code's.
  if (options.dither && options.choosesColours && options.colors !== 256) words.push('--dither', options.dither);
  const size = { keep: ['--keep-size'], fit: ['--fit', '640x400'], fill: ['--fill', '640x400'] }[options.size];
  if (size) words.push(...size);
  if (options.monitor) words.push('--monitor');
  if (options.sharp) words.push('--kernel', 'nearest');
  if (options.background !== '#000000') words.push('--background', quoted(options.background));
  if (isIcon && options.icon !== 1) words.push('--icon', String(options.icon));
  // One palette for all: every picture is an input of the same run.
  words.push(...(options.sharedPalette ? options.sharedNames : [fileName]).map(quoted));
  return words.join(' ');
}

// anytomag --colors 256: the picture's own 256 colours and the MAG file,
// written by the same code; no tulve runs.
function run256(tulve, image, options) {
  const started = performance.now();
  if (options.sharedError) return { status: -1, console: [], error: `No palette was chosen: ${options.sharedError}` };
  const written = tulve.mag256(image, options.env, options.memo, options.memoBytes, options.sharedColours);
  if (written.error) return { status: -1, console: [], error: `No MAG file was written: ${written.error}` };
  return { status: 0, console: [], mag: written.mag, converterMilliseconds: performance.now() - started };
}

// The icons of an icon file, as tulve's /A lists them.
function listIcons(tulve, name, bytes, options) {
  return tulve.run({ [name]: bytes }, [name, '/A'], options.env, []).icons;
}

// Icon `n` of an icon file as an icon file of its own, for the browser to
// show: header (6 bytes: 0, type 1, count), then 16-byte directory entries
// whose last field is the offset of the icon's data and whose 8th to 11th
// bytes are its size.
function oneIcon(bytes, n) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entry = 6 + 16 * (n - 1);
  if (bytes.length < entry + 16) return bytes;
  const size = view.getUint32(entry + 8, true);
  const offset = view.getUint32(entry + 12, true);
  if (offset + size > bytes.length) return bytes;
  const out = new Uint8Array(22 + size);
  out.set([0, 0, 1, 0, 1, 0]);
  out.set(bytes.subarray(entry, entry + 12), 6);
  new DataView(out.buffer).setUint32(18, 22, true);
  out.set(bytes.subarray(offset, offset + size), 22);
  return out;
}

// Pixels as the page gets them from the worker.
const plain = (image) => ({ width: image.width, height: image.height, data: image.data });

// A picture's place at its own size.
const unscaled = (bitmap) => ({ width: bitmap.width, height: bitmap.height, x: 0, y: 0,
  scaledWidth: bitmap.width, scaledHeight: bitmap.height });

function pixelsOf(bitmap) {
  if (!bitmap) return null;
  const image = placePicture(bitmap, unscaled(bitmap), { background: 'rgba(0,0,0,0)', sharp: true });
  bitmap.close();
  return plain(image);
}

// The pixels of a file as the palette code gets them, or null when the
// browser cannot decode it.
async function decodedPixels(tulve, file, bytes, options) {
  const picked = tulve.reader(file.name) === 'icon' ? oneIcon(bytes, options.icon) : bytes;
  const bitmap = await decodePicture(picked, file.type);
  if (!bitmap) return null;
  const p = tulve.place(options.size, bitmap.width, bitmap.height, options.monitor);
  // Unless sharp is asked for always, an enlargement is sharp for pixel art
  // only, as anytomag without --kernel.
  const sharp = options.sharp || (p.enlarged && tulve.pixelArt(placePicture(bitmap, unscaled(bitmap), options)));
  const image = placePicture(bitmap, p, { ...options, sharp });
  bitmap.close();
  return image;
}

// One palette for all the pictures, as anytomag --shared-palette chooses it:
// each file read, decoded and added in turn, then let go; one the browser
// cannot decode has no say, as in anytomag.
async function choosePalette(tulve, { sharedFiles, options }) {
  tulve.sharedBegin(options.colors, options.dither);
  for (const { file, icon } of sharedFiles) {
    const image = await decodedPixels(tulve, file, new Uint8Array(await file.arrayBuffer()), { ...options, icon });
    if (image) tulve.sharedAdd(image);
  }
  return tulve.sharedChoose();
}

async function convert(tulve, { file, options: asked }) {
  const started = performance.now();
  // The palette code's colours leave a palette file and the natural-image
  // tone curve no say (anytomag refuses them together).
  // 256 colours are chosen and written without tulve, as anytomag's
  // --colors 256 does it.
  const choosesColours = asked.colors === 256 || tulve.choosesColours(asked.autoPalette, asked.dither);
  const options = choosesColours ? { ...asked, choosesColours, natural: false, palette: null } : asked;
  const bytes = new Uint8Array(file.bytes);
  const reply = { icons: null, names: tulve.names(file.name) };
  let result = null;
  let preview = null;  // the MAG file decoded, when it was already
  const reader = tulve.reader(file.name);
  const isIcon = reader === 'icon';
  if (reader) {
    const extension = lower(file.name).slice(-4);
    const name = shortName(file.name, extension);
    if (isIcon) reply.icons = listIcons(tulve, name, bytes, options);
    // The adaptive palette and libimagequant's dithering (options.choosesColours)
    // work on the picture's pixels, as anytomag's --auto-palette and --dither fs
    // do, so every file takes the browser's decoding then; so does a size
    // that places the picture on the screen.
    if ((options.size === 'keep' || options.size === 'shrink') && !options.choosesColours && !options.monitor) {
      result = runTulve(tulve, name, bytes, options);
      if (result.status === 0) {
        // By default a picture larger than the screen is scaled: tulve's
        // MAG file tells the size, as its console tells anytomag.
        preview = tulve.decode(result.mag);
        if (!preview.error && tulve.place(options.size, preview.width, preview.height).scaled) {
          result = null;
          preview = null;
        } else {
          const shown = isIcon ? oneIcon(bytes, options.icon) : bytes;
          reply.source = pixelsOf(await decodePicture(shown, file.type));
        }
      } else if (result.failure.refusal) {
        reply.refusal = result;
        result = null;
      }
    }
  }
  if (!result) {
    const image = await decodedPixels(tulve, file, bytes, options);
    if (!image) {
      // tulve's own message, when it had one, says the most.
      result = reply.refusal || {
        status: -1,
        console: [],
        error: 'This is no picture that the browser can decode.',
      };
      delete reply.refusal;
    } else {
      const name = shortName(file.name, '.bmp');
      if (options.colors === 256) result = run256(tulve, image, options);
      else if (options.choosesColours) result = runChosen(tulve, name, image, options);
      else result = runTulve(tulve, name, tulve.bitmap24(image), options);
      reply.source = plain(image);
      reply.decoded = true;
    }
  }
  Object.assign(reply, result);
  reply.command = anytomagCommand(file.name, isIcon, options);
  if (reply.mag) {
    const pic = preview || tulve.decode(reply.mag);
    if (pic.error) reply.error = `The MAG file does not decode: ${pic.error}`;
    else {
      reply.preview = { width: pic.width, height: pic.height, data: pic.rgba,
        monitorHeight: tulve.monitorHeight(pic.height) };
    }
  }
  reply.milliseconds = performance.now() - started;
  return reply;
}
