#!/usr/bin/env bash
# Draws the window's pictures and the program icon with ImageMagick; the results are committed beside it.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
# Every PNG at zlib's level 9 with the Sub filter (-quality 91), the smallest of ImageMagick's choices for
# these pictures: the same pixels as its default, 8,303 -> 6,603 bytes for the four.
# The maker's logo, 114x30.
convert -size 114x30 xc:none -fill '#2f6fb0' -draw 'roundrectangle 0,3 27,26 5,5' \
  -fill white -font "$font" -pointsize 17 -annotate +6+21 'B' \
  -fill '#d8dde3' -pointsize 12 -annotate +32+14 'BELMO' -fill '#9aa6b2' -pointsize 10 -annotate +32+26 'sistemas' \
  -strip -quality 91 PNG32:logo_belmo.png
# The product's name logo, 270x104. It lies over the main panel's caption "W_MAIN", drawn centred
# behind it (under Wine in the logo's rows 74-83, columns 113-152), which a transparent part would let
# through: the band of rows 60-89 is opaque, in the panel's own colour (2, 27, 34), room for a caption
# 21 pixels high. Opaque whole the logo would take 6,536 bytes, with the band 5,239 (transparent: 4,884).
convert -size 270x104 xc:none -fill '#021b22' -draw 'rectangle 0,60 269,89' \
  -fill '#80ff00' -font "$font" -pointsize 46 -annotate +10+58 'Vardo' \
  -fill white -pointsize 46 -annotate +146+58 'Scan' \
  -fill '#67849a' -draw 'rectangle 10,72 260,75' \
  -fill '#c0c0c0' -pointsize 14 -annotate +12+96 'digitalizacao de documentos' \
  -strip -quality 91 PNG32:logo_vardo.png
# The product's icon, 48x48: a scanner bed with a green light.
convert -size 48x48 xc:none -fill '#26323a' -draw 'roundrectangle 2,10 45,40 6,6' \
  -fill '#67849a' -draw 'rectangle 6,14 41,26' -fill '#80ff00' -draw 'rectangle 6,20 41,22' \
  -fill '#c0c0c0' -draw 'rectangle 8,31 39,35' -strip -quality 91 PNG32:icon_vardo.png
# The close button, 18x18: a red circular sign with a white cross.
convert -size 18x18 xc:none -fill '#e02020' -draw 'circle 8.5,8.5 8.5,0.5' \
  -stroke white -strokewidth 2 -draw 'line 5,5 12,12' -draw 'line 12,5 5,12' -strip -quality 91 PNG32:close.png
# The program icon: the product's icon at 48, 32 and 16 pixels (make_icon.py says how it is held).
python3 make_icon.py icon_vardo.png installer.ico
