#!/usr/bin/env python3
"""Writes the reference log-mel features, mel filters and tokenizer results that the feature
tests compare against, into tests/data/whisper/.

The reference is the transformers feature extractor and tokenizer of openai/whisper-tiny
(numpy only). Run from a virtual environment with requirements.txt installed:

    python tests/whisper/reference/make_golden_features.py
"""

import json
import pathlib
import wave

import numpy as np
from transformers import WhisperFeatureExtractor, WhisperTokenizer, WhisperTokenizerFast
from transformers.convert_slow_tokenizer import bytes_to_unicode

root = pathlib.Path(__file__).resolve().parents[3]
data = root / "tests" / "data"
out = data / "whisper"

SAMPLE_RATE = 16000
HOP = 160


def read_wav(name):
    with wave.open(str(data / name), "rb") as f:
        assert f.getframerate() == SAMPLE_RATE and f.getnchannels() == 1 and f.getsampwidth() == 2
        pcm = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2")
    return pcm.astype(np.float32) / 32768.0


# name, clip (a wav under tests/data, its first n samples, or n zero samples), padded samples
# (None: the clip's own length, "+n": n more), mel bins, stride over the frames of the clip.
FEATURE_CASES = [
    ("ja_30s", "speech/feature_ja.wav", 480000, 80, 1),
    ("en_10s", "speech/feature_en.wav", 160000, 80, 3),
    ("es_30s_128", "speech/feature_es.wav", 480000, 128, 4),
    ("ja_unpadded_128", "speech/feature_ja.wav", None, 128, 5),
    ("tone_offhop", "speech/feature_tone.wav", "+50", 80, 2),
    ("tone_170", ("speech/feature_tone.wav", 170), None, 80, 1),
    ("silence_1s", 16000, None, 80, 10),
]


def clip_samples(clip):
    if isinstance(clip, int):
        return np.zeros(clip, dtype=np.float32)
    if isinstance(clip, tuple):
        return read_wav(clip[0])[: clip[1]]
    return read_wav(clip)


def write_features():
    cases = []
    extractors = {}
    for name, clip, padded, mel_bins, stride in FEATURE_CASES:
        samples = clip_samples(clip)
        if padded is None:
            padded = len(samples)
        elif isinstance(padded, str):
            padded = len(samples) + int(padded)
        if mel_bins not in extractors:
            extractors[mel_bins] = WhisperFeatureExtractor(feature_size=mel_bins)
        features = extractors[mel_bins](
            samples,
            sampling_rate=SAMPLE_RATE,
            padding="max_length",
            max_length=padded,
            return_tensors="np",
        ).input_features[0]
        total = padded // HOP
        assert features.shape == (mel_bins, total), features.shape
        # Every stride-th frame over the clip and a little past it, and the last frame, where
        # the reflect padding sees the zeros.
        clip_frames = min(total, len(samples) // HOP + 3)
        frames = list(range(0, clip_frames, stride))
        if frames[-1] != total - 1:
            frames.append(total - 1)
        values = np.ascontiguousarray(features[:, frames], dtype="<f4")
        file = f"features_{name}.bin"
        (out / file).write_bytes(values.tobytes())
        cases.append({
            "name": name,
            "clip": clip[0] if isinstance(clip, tuple) else clip if isinstance(clip, str) else None,
            "clipSamples": len(samples),
            "paddedSamples": padded,
            "melBins": mel_bins,
            "frames": frames,
            "values": file,
        })
    (out / "features.json").write_text(json.dumps({"cases": cases}, indent=1) + "\n")

    # The filters, sparse: rows of [mel bin, first frequency bin, weights...].
    filters = {}
    for mel_bins, extractor in extractors.items():
        bank = extractor.mel_filters.astype(np.float32)  # (201, mel bins)
        rows = []
        for m in range(mel_bins):
            nonzero = np.nonzero(bank[:, m])[0]
            first, last = int(nonzero[0]), int(nonzero[-1])
            rows.append([m, first] + [float(v) for v in bank[first : last + 1, m]])
        filters[str(mel_bins)] = rows
    (out / "mel_filters.json").write_text(json.dumps(filters) + "\n")


TOKENIZER_TEXTS = [
    "Hello world",
    " Hello, world! It's a test; we'll see what they've done.",
    "I'm sure you'd LOVE it, 'tis true",
    "今日はいい天気ですね。",
    " こんにちは、世界！",
    "東京タワーは333メートルです",
    "我们今天去北京。",
    "以下是普通话的句子。",
    "안녕하세요, 반갑습니다.",
    "¿Qué tal? Mañana será otro día.",
    "Emoji 😀👍🏽 and 🇯🇵 flags",
    "e\u0301cole na\u0308ive",
    "caf\u00e9 vs cafe\u0301",
    "two  spaces   three\ttab\nnewline\n\n  indented\n",
    "   leading and trailing   ",
    "全角\u3000スペース\u3000です",
    "numbers 12345 and 3.14, ٣٤٥ ⅫⅣ",
    "mixed日本語and English",
    "ｱｲｳ ＡＢＣ １２３",
    "",
]


def write_tokenizer():
    slow = WhisperTokenizer.from_pretrained("openai/whisper-tiny")
    fast = WhisperTokenizerFast.from_pretrained("openai/whisper-tiny")
    encode = []
    for text in TOKENIZER_TEXTS:
        ids = slow.encode(text, add_special_tokens=False)
        assert ids == fast.encode(text, add_special_tokens=False), text
        encode.append({"text": text, "ids": ids, "decoded": slow.decode(ids, skip_special_tokens=True)})

    def special(token):
        id = slow.convert_tokens_to_ids(token)
        assert id != slow.unk_token_id or token == slow.unk_token, token
        return id

    # Tokens of single bytes, for byte sequences that are not UTF-8.
    byte_encoder = bytes_to_unicode()

    def raw(*values):
        return [slow.convert_tokens_to_ids(byte_encoder[b]) for b in values]

    prefix = [special(t) for t in ("<|startoftranscript|>", "<|ja|>", "<|transcribe|>", "<|notimestamps|>")]
    eot = special("<|endoftext|>")
    ja = slow.encode("テスト、日本語。", add_special_tokens=False)
    # A character of three bytes that no single token holds: drop the token with its middle.
    split = slow.encode("鬱", add_special_tokens=False)
    assert len(split) >= 2, split
    decode = [
        {"ids": prefix + ja + [eot]},
        {"ids": prefix + [special("<|0.00|>")] + ja + [special("<|1.20|>"), eot]},
        {"ids": split[:1] + ja},
        {"ids": ja[:2] + split[1:] + ja[2:]},
        {"ids": raw(0xF0, 0x9F, 0x98) + raw(0x41)},
        {"ids": raw(0xE0, 0x80, 0x41, 0xED, 0xA0, 0x80, 0x42, 0xFF, 0xC3)  + raw(0xA9)},
        {"ids": raw(0xF4, 0x90, 0x80, 0x80, 0xC0, 0xAF) + ja},
    ]
    for case in decode:
        case["text"] = slow.decode(case["ids"], skip_special_tokens=True)
    specials = {t: special(t) for t in (
        "<|endoftext|>", "<|startoftranscript|>", "<|ja|>", "<|en|>", "<|zh|>", "<|ko|>", "<|es|>",
        "<|transcribe|>", "<|translate|>", "<|startofprev|>", "<|nocaptions|>", "<|notimestamps|>",
        "<|0.00|>", "<|30.00|>")}
    (out / "tokenizer.json").write_text(json.dumps({
        "model": "openai/whisper-tiny",
        "size": len(slow),
        "specialTokens": specials,
        "splitCharacter": {"text": "鬱", "ids": split},
        "encode": encode,
        "decode": decode,
    }, ensure_ascii=False, indent=1) + "\n")


if __name__ == "__main__":
    out.mkdir(parents=True, exist_ok=True)
    write_features()
    write_tokenizer()
