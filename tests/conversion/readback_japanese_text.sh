#!/usr/bin/env bash
# Reads back with tesseract the JPEGs that tst_japanese_text left under Wine, each beside a
# .expected file: language, page-segmentation mode, "read" or "not read", the text.
set -euo pipefail
folder=$1
shopt -s nullglob
expected=("$folder"/*.expected)
if [ ${#expected[@]} -eq 0 ]; then
  echo "nothing to read back in $folder: tst_japanese_text did not run"
  exit 1
fi
failed=0
for file in "${expected[@]}"; do
  { read -r language; read -r psm; read -r verdict; read -r text || true; } < "$file"
  jpg=${file%.expected}.jpg
  seen=$(tesseract "$jpg" stdout -l "$language" --psm "$psm" 2>/dev/null | tr -d '[:space:]')
  wanted=${text// /}
  if [[ $seen == *"$wanted"* ]]; then found="read"; else found="not read"; fi
  if [ "$found" = "$verdict" ]; then
    echo "PASS   : $(basename "$jpg"): $found as expected ($seen)"
  else
    echo "FAIL!  : $(basename "$jpg"): \"$text\" $found, expected $verdict (read back: $seen)"
    failed=1
  fi
done
exit $failed
