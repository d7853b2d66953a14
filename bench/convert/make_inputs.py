#!/usr/bin/python3
"""Writes the pictures of the conversion benchmark into a folder: a
12-megapixel (4000 x 3000) photograph-like picture as lossy WebP, BMP and
TIFF. Photograph-like: smooth gradients with fine grain, so the encoder
meets neither flat colour nor pure noise. Needs Pillow (python3-pil).

Usage: make_inputs.py OUTPUT_FOLDER
"""
import os
import sys

from PIL import Image, ImageChops, ImageFilter


def photograph(width, height):
    red = Image.linear_gradient("L").resize((width, height))
    green = Image.radial_gradient("L").resize((width, height))
    blue = red.transpose(Image.Transpose.ROTATE_180)
    grain = Image.effect_noise((width, height), 24).filter(ImageFilter.GaussianBlur(0.8))
    channels = [ImageChops.add(c, grain, 1.0, -128) for c in (red, green, blue)]
    return Image.merge("RGB", channels)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    picture = photograph(4000, 3000)
    picture.save(os.path.join(out, "photo.webp"), quality=85)
    picture.save(os.path.join(out, "photo.bmp"))
    picture.save(os.path.join(out, "photo.tiff"))


if __name__ == "__main__":
    main()
