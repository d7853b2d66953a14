"""Pictures for the conversion tests, made and judged by Pillow.

    pictures.py make DIR       writes every fixture NAME.EXT into DIR, with
                               NAME.expected.png: the pixels a faithful
                               conversion shows (from the picture Pillow
                               drew, or Pillow's own decoding of the file)
    pictures.py compare DIR    for each line "NAME CONVERTED" of standard
                               input, prints "NAME ok" or "NAME <mismatch>"

Every fixture is asymmetric (four differently coloured quarters and a
gradient), so a picture shown turned or mirrored cannot pass.
"""
import io
import sys

from PIL import Image, ImageOps

ORIENTATION = 0x0112


def pattern(width, height, mode="RGB"):
    """Quarters of four colours with a diagonal gradient; alpha varies."""
    im = Image.new("RGBA", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            left, top = x < width // 2, y < height // 3
            base = {(True, True): (220, 30, 30), (False, True): (30, 200, 40),
                    (True, False): (40, 60, 210), (False, False): (230, 210, 40)}[(left, top)]
            shade = (x * 3 + y * 5) % 40
            alpha = 255 if (x + y) % 7 else 96 + (x * 11 + y) % 128
            px[x, y] = (max(0, base[0] - shade), max(0, base[1] - shade), max(0, base[2] - shade), alpha)
    return im.convert(mode) if mode != "RGBA" else im


def save_expected(directory, name, image):
    image.save(f"{directory}/{name}.expected.png")


def make(directory):
    made = []

    def keep(name, ext, image, expected=None, **save):
        path = f"{directory}/{name}.{ext}"
        image.save(path, **save)
        save_expected(directory, name, expected if expected is not None else image)
        made.append(name)
        return path

    # WebP: lossless pictures keep exactly what was drawn; lossy ones show
    # what the decoder makes of them.
    keep("webp_lossless_rgb", "webp", pattern(61, 37), lossless=True)
    keep("webp_lossless_alpha", "webp", pattern(61, 37, "RGBA"), lossless=True)
    path = f"{directory}/webp_lossy.webp"
    pattern(64, 48).save(path, quality=80)
    save_expected(directory, "webp_lossy", Image.open(path).convert("RGB"))
    made.append("webp_lossy")
    path = f"{directory}/webp_lossy_alpha.webp"
    pattern(64, 48, "RGBA").save(path, quality=80)
    save_expected(directory, "webp_lossy_alpha", Image.open(path).convert("RGBA"))
    made.append("webp_lossy_alpha")
    first = pattern(40, 30, "RGBA")
    second = ImageOps.mirror(pattern(40, 30, "RGBA"))
    path = f"{directory}/webp_animated.webp"
    first.save(path, save_all=True, append_images=[second], lossless=True, duration=100)
    save_expected(directory, "webp_animated", first)
    made.append("webp_animated")

    # BMP: palettes, grey, true colour and alpha in the fourth byte.
    keep("bmp_24", "bmp", pattern(61, 37))
    keep("bmp_32_alpha", "bmp", pattern(61, 37, "RGBA"))
    keep("bmp_8_palette", "bmp", pattern(61, 37).quantize(50))
    keep("bmp_8_grey", "bmp", pattern(61, 37, "L"))
    keep("bmp_1_bit", "bmp", pattern(61, 37, "1"))

    # TIFF: as stored, compressed, 16-bit, palette, bilevel, several pages.
    keep("tiff_rgb", "tiff", pattern(61, 37))
    keep("tiff_rgba_lzw", "tiff", pattern(61, 37, "RGBA"), compression="tiff_lzw")
    keep("tiff_rgb_deflate", "tiff", pattern(61, 37), compression="tiff_adobe_deflate")
    grey16 = Image.new("I;16", (33, 21))
    grey16.putdata([(x * 1999 + y * 613) % 65536 for y in range(21) for x in range(33)])
    keep("tiff_grey_16", "tiff", grey16)
    keep("tiff_palette", "tiff", pattern(61, 37).quantize(30))
    keep("tiff_bilevel_g4", "tiff", pattern(61, 37, "1"), compression="group4")
    keep("tiff_two_pages", "tiff", pattern(61, 37),
         save_all=True, append_images=[ImageOps.flip(pattern(61, 37))])

    # JPEG: every Exif orientation, the picture stored as a camera turned
    # would store it, so that each shows the same upright pattern.
    upright = pattern(64, 48)
    undo = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
            5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}
    for orientation in range(1, 9):
        stored = upright if undo[orientation] is None else upright.transpose(undo[orientation])
        jpeg(directory, f"jpeg_orientation_{orientation}", stored, orientation)
        made.append(f"jpeg_orientation_{orientation}")
    # Sizes that are no multiple of the block size: edges are trimmed.
    for orientation in (6, 3):
        stored = pattern(70, 45).transpose(undo[orientation])
        jpeg(directory, f"jpeg_trimmed_{orientation}", stored, orientation, subsampling="4:2:0")
        made.append(f"jpeg_trimmed_{orientation}")
    print("\n".join(made))


def jpeg(directory, name, image, orientation, subsampling="4:4:4"):
    exif = Image.Exif()
    exif[ORIENTATION] = orientation
    exif[0x010F] = "imgfill test camera"
    path = f"{directory}/{name}.jpg"
    image.save(path, quality=95, exif=exif.tobytes(), subsampling=subsampling)
    save_expected(directory, name, ImageOps.exif_transpose(Image.open(path)).convert("RGB"))


def samples(image):
    """Pixel values as tuples of the channels the picture has."""
    if image.mode in ("I;16", "I;16B", "I"):
        return [(v,) for v in image.getdata()], 1
    if image.mode in ("1", "L", "P", "RGB"):
        return list(image.convert("RGB").getdata()), 3
    if image.mode in ("LA", "RGBA", "PA"):
        return list(image.convert("RGBA").getdata()), 4
    raise ValueError(f"unexpected mode {image.mode}")


def judge(directory, name, converted_path):
    expected = Image.open(f"{directory}/{name}.expected.png")
    converted = Image.open(converted_path)
    if name.startswith("jpeg_"):
        if converted.format != "JPEG":
            return f"format {converted.format}, expected JPEG"
        left = converted.getexif().get(ORIENTATION, 1)
        if left != 1:
            return f"orientation tag {left} left in the picture"
        if converted.getexif().get(0x010F) != "imgfill test camera":
            return "the rest of the Exif data was lost"
        original = Image.open(f"{directory}/{name}.jpg")
        if converted.size != expected.size:
            # Trimmed: the kept part of the stored picture, turned as the tag says.
            turned = original.getexif().get(ORIENTATION, 1) in (5, 6, 7, 8)
            keep = (converted.size[1], converted.size[0]) if turned else converted.size
            if not all(0 <= e - k < 16 for e, k in zip(original.size, keep)):
                return f"size {converted.size}, expected {expected.size} less at most 15 pixels"
            part = original.crop((0, 0) + keep)
            part.info["exif"] = original.info["exif"]
            expected = ImageOps.exif_transpose(part)
        a, _ = samples(expected.convert("RGB"))
        b, _ = samples(converted.convert("RGB"))
        diffs = [abs(p - q) for pa, pb in zip(a, b) for p, q in zip(pa, pb)]
        mean = sum(diffs) / len(diffs)
        if max(diffs) > 12 or mean > 1.5:
            return f"pixels differ: mean {mean:.2f}, largest {max(diffs)}"
        return "ok"
    if converted.format != "PNG":
        return f"format {converted.format}, expected PNG"
    if converted.size != expected.size:
        return f"size {converted.size}, expected {expected.size}"
    a, channels_a = samples(expected)
    b, channels_b = samples(converted)
    if channels_a != channels_b:
        return f"{channels_b} channels ({converted.mode}), expected {channels_a} ({expected.mode})"
    for i, (pa, pb) in enumerate(zip(a, b)):
        if pa != pb:
            x, y = i % expected.size[0], i // expected.size[0]
            return f"pixel ({x},{y}) is {pb}, expected {pa}"
    return "ok"


def compare(directory):
    for line in sys.stdin:
        if not line.strip():
            continue
        name, path = line.split(maxsplit=1)
        try:
            verdict = judge(directory, name, path.strip())
        except Exception as e:  # a broken conversion must show as a failure, not stop the others
            verdict = f"unreadable: {e}"
        print(name, verdict)


if __name__ == "__main__":
    command, directory = sys.argv[1], sys.argv[2]
    if command == "make":
        make(directory)
    elif command == "compare":
        compare(directory)
    else:
        sys.exit(f"unknown command {command}")
