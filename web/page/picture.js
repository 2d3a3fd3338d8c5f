// Pictures the browser decodes: turned upright by their EXIF orientation,
// placed on a canvas of the chosen size (kept, fitted inside or filling
// 640 x 400, as anytomag's --fit and --fill do), transparency flattened onto
// the background colour.
export const screenWidth = 640;
export const screenHeight = 400;

// An ImageBitmap of the file's first frame, upright; null when the browser
// cannot decode it.
export async function decodePicture(bytes, type) {
  try {
    return await createImageBitmap(new Blob([bytes], { type: type || '' }), {
      imageOrientation: 'from-image',
      colorSpaceConversion: 'default',
    });
  } catch {
    return null;
  }
}

// Where the picture goes: the canvas size and the rectangle it is drawn into.
export function placement(width, height, size) {
  if (size === 'keep') return { width, height, x: 0, y: 0, w: width, h: height };
  const fx = screenWidth / width;
  const fy = screenHeight / height;
  const scale = size === 'fill' ? Math.max(fx, fy) : Math.min(fx, fy);
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  // Centred as anytomag centres: a picture wider than the screen loses as
  // many columns on the left as the half of its excess, rounded down.
  return {
    width: screenWidth,
    height: screenHeight,
    x: Math.trunc((screenWidth - w) / 2),
    y: Math.trunc((screenHeight - h) / 2),
    w,
    h,
  };
}

// The picture's pixels as the converter gets them: RGBA, every pixel opaque.
export function placePicture(bitmap, { size, background, sharp }) {
  const p = placement(bitmap.width, bitmap.height, size);
  const canvas = new OffscreenCanvas(p.width, p.height);
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.fillStyle = background;
  g.fillRect(0, 0, p.width, p.height);
  g.imageSmoothingEnabled = !sharp;
  g.imageSmoothingQuality = 'high';
  g.drawImage(bitmap, p.x, p.y, p.w, p.h);
  return g.getImageData(0, 0, p.width, p.height);
}
