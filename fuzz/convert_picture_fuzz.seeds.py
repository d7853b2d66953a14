"""Seeds for convert_picture_fuzz: small pictures of every kind it converts.

Writes the files into the corpus folder given as the only argument. Pillow
comes from the distribution (python3-pil); when the python3 that runs this
has none, the distribution's own python3 is tried."""
import io
import os
import sys

try:
    from PIL import Image, ImageOps
except ImportError:
    if os.path.exists("/usr/bin/python3") and sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise


def picture(width, height, mode):
    im = Image.new("RGBA", (width, height))
    im.putdata([((x * 40) % 256, (y * 60) % 256, 128, 255 if (x + y) % 3 else 100)
                for y in range(height) for x in range(width)])
    return im.convert(mode)


def seeds():
    out = {}

    def keep(name, image, fmt, **save):
        buffer = io.BytesIO()
        image.save(buffer, fmt, **save)
        out[name] = buffer.getvalue()

    keep("lossless.webp", picture(5, 4, "RGBA"), "WEBP", lossless=True)
    keep("lossy.webp", picture(9, 7, "RGB"), "WEBP", quality=50)
    buffer = io.BytesIO()
    picture(4, 3, "RGBA").save(buffer, "WEBP", save_all=True, lossless=True,
                               append_images=[ImageOps.flip(picture(4, 3, "RGBA"))])
    out["animated.webp"] = buffer.getvalue()
    keep("rgb.bmp", picture(5, 3, "RGB"), "BMP")
    keep("rgba.bmp", picture(5, 3, "RGBA"), "BMP")
    keep("palette.bmp", picture(5, 3, "RGB").quantize(8), "BMP")
    keep("bits.bmp", picture(9, 3, "1"), "BMP")
    keep("rgb.tiff", picture(5, 3, "RGB"), "TIFF")
    keep("rgba_lzw.tiff", picture(5, 3, "RGBA"), "TIFF", compression="tiff_lzw")
    keep("g4.tiff", picture(9, 3, "1"), "TIFF", compression="group4")
    keep("palette.tiff", picture(5, 3, "RGB").quantize(8), "TIFF")
    grey = Image.new("I;16", (3, 2))
    grey.putdata([1, 300, 65535, 0, 7, 40000])
    keep("grey16.tiff", grey, "TIFF")
    for orientation in (3, 6, 8):
        exif = Image.Exif()
        exif[0x0112] = orientation
        keep(f"turned{orientation}.jpg", picture(17, 9, "RGB"), "JPEG", quality=80, exif=exif.tobytes())
    # Run-length encoded bitmap, built by hand: Pillow does not write one.
    rle = bytes([3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1])
    info = (40).to_bytes(4, "little") + (3).to_bytes(4, "little") + (2).to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (8).to_bytes(2, "little") + (1).to_bytes(4, "little") + \
        len(rle).to_bytes(4, "little") + bytes(8) + (3).to_bytes(4, "little") + bytes(4) + \
        bytes([0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0])
    header = b"BM" + (14 + len(info) + len(rle)).to_bytes(4, "little") + bytes(4) + \
        (14 + len(info)).to_bytes(4, "little")
    out["rle8.bmp"] = header + info + rle
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
