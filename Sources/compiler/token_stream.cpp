#include "compiler/token_stream.h"

#include <algorithm>

void TokenStream::reset(std::vector<Token>&& source)
{
    source_ = std::move(source);
    bodies_.clear();
    pieces_.clear();
    size_ = static_cast<int64_t>(source_.size());
    if (size_ > 0) pieces_.push_back({0, source_.data(), size_});
    cachedPiece_ = 0;
    cachedBegin_ = 0;
    cachedLength_ = 0;
    cachedTokens_ = nullptr;
}

std::span<const Token> TokenStream::keepBody(std::vector<Token>&& body)
{
    bodies_.push_back(std::move(body));
    return bodies_.back();
}

size_t TokenStream::pieceAt(int64_t place) const
{
    const auto holds = [&](size_t k) {
        return k < pieces_.size() && place >= pieces_[k].begin && place < pieces_[k].begin + pieces_[k].length;
    };
    // The cursor moves a token at a time: the piece read last or one beside it.
    if (holds(cachedPiece_)) return cachedPiece_;
    if (holds(cachedPiece_ + 1)) return cachedPiece_ + 1;
    if (cachedPiece_ > 0 && holds(cachedPiece_ - 1)) return cachedPiece_ - 1;
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), place,
                                        [](int64_t at, const Piece& piece) { return at < piece.begin; });
    return static_cast<size_t>(after - pieces_.begin()) - 1;
}

const Token TokenStream::endToken_ = makeEofToken();

const Token* TokenStream::lookUp(int64_t place) const
{
    if (place < 0 || place >= size_) return nullptr;
    const size_t k = pieceAt(place);
    const Piece& piece = pieces_[k];
    cachedPiece_ = k;
    cachedBegin_ = piece.begin;
    cachedLength_ = static_cast<uint64_t>(piece.length);
    cachedTokens_ = piece.tokens;
    return piece.tokens + (place - piece.begin);
}

void TokenStream::insert(int64_t place, std::span<const Token> body)
{
    if (body.empty()) return;
    place = std::clamp<int64_t>(place, 0, size_);
    const int64_t length = static_cast<int64_t>(body.size());
    size_t at = pieces_.size();
    if (place < size_) {
        at = pieceAt(place);
        Piece& split = pieces_[at];
        if (place > split.begin) {
            // The piece is cut where the body goes; its second half is read after the body.
            const int64_t head = place - split.begin;
            const Piece rest{place, split.tokens + head, split.length - head};
            split.length = head;
            at += 1;
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at), rest);
        }
    }
    // Only the pieces not read yet follow: those of the uses being read and the rest of the source.
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at), Piece{place, body.data(), length});
    for (size_t k = at + 1; k < pieces_.size(); ++k) pieces_[k].begin += length;
    size_ += length;
    cachedPiece_ = at;
    cachedBegin_ = 0;
    cachedLength_ = 0;
    cachedTokens_ = nullptr;
}
