#!/usr/bin/env python3
"""Golden token ids of a reference Whisper for the clips in tests/data/speech.

Runs Hugging Face transformers' WhisperForConditionalGeneration greedily, with the clip's
language forced, task transcribe and no timestamps, on the 30-s padded log-mel of its feature
extractor, and writes the sampled ids (without the start sequence and <|endoftext|>) with a few
encoder outputs to tests/data/whisper/golden_<model>.json.

    python3 -m venv /tmp/venv && /tmp/venv/bin/pip install -r requirements.txt
    /tmp/venv/bin/python make_golden_tokens.py --model openai/whisper-tiny
"""

import argparse
import json
import pathlib
import wave

import numpy as np
import torch
from transformers import WhisperForConditionalGeneration, WhisperProcessor

ROOT = pathlib.Path(__file__).resolve().parents[3]
SPEECH = ROOT / "tests" / "data" / "speech"
OUT = ROOT / "tests" / "data" / "whisper"

# Encoder output rows (audio positions) and columns (channels) recorded per clip.
ENCODER_ROWS = [0, 37, 150, 700, 1499]
ENCODER_COLUMNS = [0, 5, 100, 255]


def read_wav(path):
    with wave.open(str(path)) as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2, path
        pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return pcm.astype(np.float32) / 32768.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", default="openai/whisper-tiny")
    args = parser.parse_args()
    torch.set_num_threads(4)
    processor = WhisperProcessor.from_pretrained(args.model)
    model = WhisperForConditionalGeneration.from_pretrained(args.model, torch_dtype=torch.float32).eval()

    clips = []
    for path in sorted(SPEECH.glob("*.wav")):
        language = path.name.split("_")[0]
        samples = read_wav(path)
        features = processor.feature_extractor(samples, sampling_rate=16000, return_tensors="pt").input_features
        with torch.no_grad():
            encoded = model.model.encoder(features).last_hidden_state[0]
            ids = model.generate(features, language=language, task="transcribe", return_timestamps=False,
                                 do_sample=False, num_beams=1)[0].tolist()
        start = processor.tokenizer.convert_tokens_to_ids(["<|startoftranscript|>", f"<|{language}|>",
                                                           "<|transcribe|>", "<|notimestamps|>"])
        # Newer versions answer only the sampled ids, older ones the start sequence too.
        if ids[:4] == start:
            ids = ids[4:]
        tokens = [t for t in ids if t != model.generation_config.eos_token_id]
        columns = [c for c in ENCODER_COLUMNS if c < encoded.shape[1]]
        clips.append({
            "file": path.name,
            "language": language,
            "tokens": tokens,
            "text": processor.tokenizer.decode(tokens, skip_special_tokens=True).strip(),
            "encoder": [[r, c, round(float(encoded[r, c]), 6)] for r in ENCODER_ROWS for c in columns],
        })
        print(path.name, clips[-1]["text"])

    OUT.mkdir(parents=True, exist_ok=True)
    out = OUT / f"golden_{args.model.split('/')[-1]}.json"
    document = {"model": args.model, "reference": f"transformers {__import__('transformers').__version__}",
                "clips": clips}
    # One line per clip, so that a change of the reference reads as a change of its clips.
    lines = ",\n".join("  " + json.dumps(clip, ensure_ascii=False) for clip in clips)
    head = json.dumps({k: v for k, v in document.items() if k != "clips"}, ensure_ascii=False)[:-1]
    out.write_text(f"{head}, \"clips\": [\n{lines}\n]}}\n", encoding="utf-8")


if __name__ == "__main__":
    main()
