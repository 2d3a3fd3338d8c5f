// Pictures the browser decodes: turned upright by their EXIF orientation,
// placed on a canvas where the geometry rule puts them, transparency
// flattened onto the background colour.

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

// The picture's pixels as the converter gets them: RGBA, every pixel opaque.
// `p`: where it goes (the core's place(), anytomag's rule).
export function placePicture(bitmap, p, { background, sharp }) {
  const canvas = new OffscreenCanvas(p.width, p.height);
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.fillStyle = background;
  g.fillRect(0, 0, p.width, p.height);
  g.imageSmoothingEnabled = !sharp;
  g.imageSmoothingQuality = 'high';
  g.drawImage(bitmap, p.x, p.y, p.scaledWidth, p.scaledHeight);
  return g.getImageData(0, 0, p.width, p.height);
}
