#!/bin/sh
# Regenerates the encoded vocabulary CSV fixtures from UTF-8 text (needs iconv).
set -eu
cd "$(dirname "$0")"
sjis='元の言葉,表記\r\nそらね,Sorane\r\n東京,トウキョウ\r\n'
# ① and 髙 exist only in code page 932; ～ is U+FF5E there.
cp932='そらね,Sorane\r\n丸1,①\r\n高橋,髙橋\r\n波,～\r\n'
utf='From,To\r\nそらね,Sorane\r\n😀,笑顔\r\n'
printf "$sjis" | iconv -f UTF-8 -t SHIFT_JIS > vocabulary_shift_jis.csv
printf "$cp932" | iconv -f UTF-8 -t CP932 > vocabulary_cp932.csv
{ printf '\377\376'; printf "$utf" | iconv -f UTF-8 -t UTF-16LE; } > vocabulary_utf16le_bom.csv
{ printf '\376\377'; printf "$utf" | iconv -f UTF-8 -t UTF-16BE; } > vocabulary_utf16be_bom.csv
{ printf '\357\273\277'; printf "$utf"; } > vocabulary_utf8_bom.csv
