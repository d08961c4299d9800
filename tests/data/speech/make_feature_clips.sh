#!/bin/sh
# Regenerates the short clips of the log-mel tests: 16 kHz mono 16-bit, at most 3 s
# (needs espeak-ng, flite and sox).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
to16k() { sox -V1 "$1" -r 16000 -c 1 -b 16 "$2" trim 0 3; }
espeak-ng -v ja -s 230 -w "$tmp/ja.wav" 'いい天気ですね。'
to16k "$tmp/ja.wav" feature_ja.wav
flite -t 'The quick brown fox jumps over the lazy dog.' -o "$tmp/en.wav"
to16k "$tmp/en.wav" feature_en.wav
espeak-ng -v es -w "$tmp/es.wav" 'Buenos días, ¿qué tal?'
to16k "$tmp/es.wav" feature_es.wav
# A pure tone with a quiet overtone: the floor at max - 8 cuts into its window leakage.
sox -n -r 16000 -c 1 -b 16 feature_tone.wav synth 0.5 sine 440 synth 0.5 sine mix 3000 vol 0.5
