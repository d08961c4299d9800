#!/usr/bin/env bash
# Remakes the short clips the speech model's tests hear: 16 kHz mono 16-bit, a few seconds each,
# named <language>_<voice>_<word>.wav. After a change, remake the golden files
# (tests/whisper/reference/make_golden_tokens.py).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak() {  # name voice text
  espeak-ng -v "$2" -s 150 -w "$tmp/$1.wav" "$3"
  sox -D "$tmp/$1.wav" -r 16000 -c 1 -b 16 "$1.wav"  # no dither: the same bytes every time
}
flite_say() {  # name voice text
  flite -voice "$2" -t "$3" "$tmp/$1.wav"
  sox -D "$tmp/$1.wav" -r 16000 -c 1 -b 16 "$1.wav"  # no dither: the same bytes every time
}
espeak ja_espeak_tenki ja "きょうは いい てんき です。"
espeak ja_espeak_arigatou ja "どうも ありがとう ございます。"
espeak zh_espeak_tianqi cmn "今天天气很好。"
espeak zh_espeak_cha cmn "我喜欢喝茶。"
espeak ko_espeak_annyeong ko "안녕하세요. 만나서 반갑습니다."
espeak ko_espeak_gamsa ko "정말 감사합니다."
espeak es_espeak_hola es "Hola, ¿cómo estás?"
espeak es_espeak_dias es "Buenos días a todos."
flite_say en_flite_fox slt "The quick brown fox jumps over the lazy dog."
flite_say en_flite_window kal "Please open the window."
