#!/usr/bin/env bash
# Draws the neutral pictures of a product packaged without its maker's own: text on the window's panel.
#   neutral_pictures.sh OUT PANEL NAME MAKER LETTER KEY...
# KEY is logo (OUT/logo.png, 270x104: the product's name), maker_logo (OUT/maker_logo.png, 114x30:
# the maker's name) or icon (OUT/icon.png, 48x48: a plain tile with LETTER, the name's first). PANEL is
# the panel's colour as #rrggbb; the logos are opaque in it (the panel draws its caption behind the
# product logo, which a transparent point would let through). No other company's name or mark.
set -euo pipefail
[ $# -ge 6 ] || { sed -n '3p' "$0" | sed 's/^#  */usage: /' >&2; exit 2; }
out=$1 panel=$2 name=$3 maker=$4 letter=$5
shift 5
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
# The names are text, never instructions: ImageMagick reads a text that starts with @ as a file's
# name (@/etc/passwd would draw that file), takes %w and the like for the picture's properties and
# \n for a line break. Each is escaped, so the picture says the name as it is written.
text() {
  local t=${1//\\/\\\\}
  t=${t//%/%%}
  [[ $t != @* ]] || t="\\$t"
  printf '%s' "$t"
}
# zlib's level 9 with the Sub filter (-quality 91), as the window's own pictures are written; the
# encoder keeps the smallest lossless form (a palette for these few colours).
for key; do
  case $key in
    logo)  # the name as large as fits in two lines of the logo, centred
      convert -background "$panel" -fill white -font "$font" -size 250x64 -gravity center \
        caption:"$(text "$name")" -extent 270x104 -depth 8 -strip -quality 91 "PNG:$out/logo.png" ;;
    maker_logo)
      convert -background "$panel" -fill '#d8dde3' -font "$font" -size 110x26 -gravity west \
        caption:"$(text "$maker")" -gravity center -extent 114x30 -depth 8 -strip -quality 91 "PNG:$out/maker_logo.png" ;;
    icon)  # a grey tile, the letter in white
      convert -size 48x48 xc:none -fill '#5a6b78' -draw 'roundrectangle 3,3 44,44 8,8' -fill white -font "$font" \
        -pointsize 28 -gravity center -annotate +0+1 "$(text "$letter")" -strip -quality 91 "PNG32:$out/icon.png" ;;
    *) echo "neutral_pictures: unknown picture $key; the pictures are logo, maker_logo and icon" >&2; exit 2 ;;
  esac
done
