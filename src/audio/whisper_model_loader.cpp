/*
 * Adapts whisper::WhisperModel to the engine's Model interface, so the engine can load and run it
 * without depending on the concrete class.
 */
#include "audio/whisper_engine.h"

namespace sorane {

namespace {

class LoadedWhisper final : public WhisperEngine::Model {
public:
    explicit LoadedWhisper(std::unique_ptr<whisper::WhisperModel> model) : model_(std::move(model)) {}
    whisper::SegmentResult transcribe(std::span<const float> samples, const whisper::DecodeOptions& options) override {
        return model_->transcribe(samples, options);
    }
    std::vector<int> encode(const QString& text) const override { return model_->tokenizer().encode(text); }

private:
    std::unique_ptr<whisper::WhisperModel> model_;
};

}  // namespace

// The lambda captures nothing, so the loader has no lifetime to watch; whatever load throws passes
// through to the caller.
WhisperEngine::ModelLoader WhisperEngine::whisperModelLoader() {
    return [](const QString& folder) -> std::unique_ptr<Model> {
        return std::make_unique<LoadedWhisper>(whisper::WhisperModel::load(folder));
    };
}

}  // namespace sorane
