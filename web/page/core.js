// The converter, the MAG decoder and the reader of the converter's console,
// compiled to WebAssembly (tulve.js and tulve.wasm beside this file). A run
// is one run of the program as from a shell: its files lie in a folder of the
// in-memory file system, its arguments are a command line, and its console,
// the bytes it writes to standard output (code page 932), comes back read by
// tulve_console.
import createTulve from './tulve.js';

const folder = '/run';
// The page's dither choice as the core takes it: '' is none asked.
const ditherCode = (dither) => ({ tulve: 0, fs: 1, eye: 3 })[dither] ?? -1;
const encoder = new TextEncoder();

// The code is fetched once: a module made again after a failure runs the
// same code as its glue, whatever the server holds by then.
let code = null;
function fetchCode() {
  code ??= fetch(new URL('tulve.wasm', import.meta.url)).then((r) => {
    if (!r.ok) throw new Error(`tulve.wasm: ${r.status} ${r.statusText}`);
    return r.arrayBuffer();
  });
  code.catch(() => { code = null; });
  return code;
}

// The RGB bytes of an RGBA picture.
function rgbOf(image) {
  const rgb = new Uint8Array(image.width * image.height * 3);
  const rgba = image.data;
  for (let i = 0, j = 0; j < rgb.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

export async function loadCore() {
  let console = [];
  const wasmBinary = await fetchCode();
  const module = await createTulve({
    wasmBinary,
    stdout: (byte) => { if (byte !== null) console.push(byte); },
    stderr: () => {},
    print: () => {},
    printErr: () => {},
  });
  const fs = module.FS;
  fs.mkdir(folder);
  fs.chdir(folder);

  // Zero-terminated bytes on the module's heap, for the span of `use`.
  function withBytes(chunks, use) {
    const size = chunks.reduce((n, c) => n + c.length + 1, 0);
    const at = module._malloc(Math.max(size, 1));
    if (!at) throw new Error('not enough memory for the file');
    let p = at;
    for (const c of chunks) {
      module.HEAPU8.set(c, p);
      module.HEAPU8[p + c.length] = 0;
      p += c.length + 1;
    }
    try {
      return use(at, size);
    } finally {
      module._free(at);
    }
  }

  function clearFolder() {
    for (const name of fs.readdir(folder)) {
      if (name !== '.' && name !== '..') fs.unlink(`${folder}/${name}`);
    }
  }

  return {
    // files: {name: Uint8Array}; args: the words after the program name;
    // env: {MACHINE, USER} as code page 932 bytes (empty: unset); wanted: the
    // names of the files to read back after the run.
    run(files, args, env, wanted) {
      clearFolder();
      for (const [name, bytes] of Object.entries(files)) fs.writeFile(name, bytes);
      withBytes([env.MACHINE || new Uint8Array(), env.USER || new Uint8Array()], (at) =>
        module._tulve_environment(at, at + (env.MACHINE || []).length + 1));
      console = [];
      const status = withBytes(args.map((a) => encoder.encode(a)),
        (at, size) => module._tulve_run(at, size));
      const outputs = {};
      for (const name of wanted) {
        try { outputs[name] = fs.readFile(name); } catch { /* not written */ }
      }
      clearFolder();
      // The console as tulve_console reads it: the lines a terminal shows,
      // the failure with its meaning, the icons of /A.
      const reading = module.consoleRead(Uint8Array.from(console));
      return { status, console: reading.lines, failure: reading.failure, icons: reading.icons, outputs };
    },

    // The names of the downloads of a picture named `name`: its MAG file
    // and the MAG file's preview, as anytomag and magtopng name them.
    names(name) {
      const mag = module.magName(name);
      return { mag, preview: module.previewName(mag) };
    },

    // The 24-bit bitmap of `image` (RGBA, opaque) that tulve is handed.
    bitmap24(image) {
      return module.bitmap24(image.width, image.height, image.data);
    },

    // How tulve reads a file of this name: 'bitmap', 'icon', or '' (it
    // does not, so the browser decodes the file).
    reader(name) {
      const kind = withBytes([encoder.encode(name)], (at) => module._tulve_reader(at));
      return ['', 'bitmap', 'icon'][kind];
    },

    // Where a picture of width x height goes under the size choice `size`
    // ('keep', 'shrink', 'fit' or 'fill'): anytomag's geometry rule, with
    // the result's size, the scaled picture's place and size on it, and
    // whether it is scaled at all.
    place(size, width, height, monitor = false) {
      return monitor ? module.placeOnMonitor(size, width, height) : module.place(size, width, height);
    },

    // Whether an enlargement of `image` (RGBA, flattened, at its own size)
    // keeps its pixels sharp: anytomag's pixel-art measure, which it takes
    // when no --kernel is given.
    pixelArt(image) {
      return module.pixelArt(image.width, image.height, image.data);
    },

    // Whether the palette code chooses the colours (every file is decoded
    // and goes through palette()) or tulve converts with its fixed ones.
    choosesColours(adaptive, dither) {
      return module._palette_chooses(adaptive ? 1 : 0, ditherCode(dither)) === 1;
    },

    // What tulve is to get for `image` (RGBA, opaque) with the palette
    // code's colours: `adaptive` the picture's own palette, else tulve's
    // fixed one; `dither` 'tulve', 'fs' (libimagequant's), 'eye' (the dither
    // that models the eye) or '' (none asked: the palette code's default). Gives the palette file's bytes (none:
    // tulve's own palette) and the 4-bit bitmap (none: tulve dithers the
    // picture itself), or the reason for failing.
    // One palette for several pictures (anytomag's --shared-palette): begin,
    // add each picture in turn, choose; gives the colours (3 bytes each) or
    // the reason for failing. palette() takes them then as `shared`.
    sharedBegin(colors, dither) {
      module._palette_shared_begin(colors, ditherCode(dither));
    },
    sharedAdd(image) {
      return withBytes([rgbOf(image)], (at) => module._palette_shared_add(at, image.width, image.height) === 1);
    },
    sharedChoose() {
      if (!module._palette_shared_choose()) return { error: module.UTF8ToString(module._palette_shared_error()) };
      const from = module._palette_shared_colours();
      return { colours: module.HEAPU8.slice(from, from + 3 * module._palette_shared_count()) };
    },

    palette(image, colors, adaptive, dither, shared = null) {
      const method = ditherCode(dither);
      return withBytes([rgbOf(image), shared || new Uint8Array()], (at) => {
        try {
          const done = shared
            ? module._palette_prepare_shared(at, image.width, image.height, colors, method,
              at + image.width * image.height * 3 + 1, shared.length / 3)
            : module._palette_prepare(at, image.width, image.height, colors, adaptive ? 1 : 0, method);
          if (!done) {
            return { error: module.UTF8ToString(module._palette_error()) };
          }
          const copy = (from, size) => module.HEAPU8.slice(from, from + size);
          return {
            paletteFile: copy(module._palette_file(), module._palette_file_size()),
            bitmap: copy(module._palette_bitmap(), module._palette_bitmap_size()),
            dither: module._palette_used_eye() ? 'eye' : module._palette_used_fs() ? 'fs' : 'tulve',
          };
        } finally {
          module._palette_release();
        }
      });
    },

    // anytomag --colors 256 on the picture `image` (RGBA, opaque): the MAG
    // file, or why there is none. `memo` as the page's options have it.
    mag256(image, env, memo, memoBytes, shared = null) {
      const rgb = rgbOf(image);
      const kind = { none: 1, text: 2 }[memo] ?? 0;
      // The memo as the file tulve would read: the text and a line feed.
      const memoFile = kind === 2 ? Uint8Array.from([...memoBytes, 0x0a]) : new Uint8Array();
      const machine = env.MACHINE || new Uint8Array(), user = env.USER || new Uint8Array();
      const colours = shared || new Uint8Array();
      return withBytes([rgb, machine, user, memoFile, colours], (at) => {
        const m = at + rgb.length + 1, u = m + machine.length + 1, f = u + user.length + 1;
        const c = f + memoFile.length + 1;
        try {
          if (!module._mag256_write(at, image.width, image.height, m, u, kind, f, memoFile.length, c,
            colours.length / 3)) {
            return { error: module.UTF8ToString(module._mag256_error()) };
          }
          return { mag: module.HEAPU8.slice(module._mag256_bytes(), module._mag256_bytes() + module._mag256_size()) };
        } finally {
          module._mag256_release();
        }
      });
    },

    monitorHeight(height) {
      return module._monitor_height(height, 0);
    },

    // The pixels of a MAG file as RGBA, or the decoder's message.
    decode(bytes) {
      return withBytes([bytes], (at) => {
        try {
          if (!module._mag_decode(at, bytes.length)) {
            const message = module.UTF8ToString(module._mag_message());
            return { error: message };
          }
          const width = module._mag_width();
          const height = module._mag_height();
          const from = module._mag_rgba();
          const rgba = new Uint8ClampedArray(module.HEAPU8.subarray(from, from + width * height * 4));
          return { width, height, rgba };
        } finally {
          module._mag_release();
        }
      });
    },
  };
}
