#include "compiler/token_stream.h"

#include <algorithm>

void TokenStream::reset(std::vector<Token>&& source)
{
    source_ = std::move(source);
    bodies_.clear();
    pieces_.clear();
    size_ = static_cast<int64_t>(source_.size());
    keptPlaces_ = 0;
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

void TokenStream::releasePieces()
{
    std::deque<std::vector<Token>>().swap(bodies_);
    std::vector<Piece>().swap(pieces_);
    size_ = 0;
    keptPlaces_ = 0;
    cachedPiece_ = 0;
    cachedBegin_ = 0;
    cachedLength_ = 0;
    cachedTokens_ = nullptr;
}

void TokenStream::forgetBefore(int64_t place)
{
    // Pieces are in place order: the forgotten ones are a run from the first piece past the kept places on.
    size_t first = 0;
    if (keptPlaces_ > 0)
        first = static_cast<size_t>(std::lower_bound(pieces_.begin(), pieces_.end(), keptPlaces_,
                                                     [](const Piece& piece, int64_t p) { return piece.begin < p; }) -
                                    pieces_.begin());
    size_t last = first;
    while (last < pieces_.size() && pieces_[last].begin + pieces_[last].length <= place) ++last;
    if (last == first) return;
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.begin() + static_cast<std::ptrdiff_t>(last));
    cachedPiece_ = 0;
    cachedBegin_ = 0;
    cachedLength_ = 0;
    cachedTokens_ = nullptr;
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
    // Before every piece left (only after a forget): none holds the place.
    if (after == pieces_.begin()) return pieces_.size();
    return static_cast<size_t>(after - pieces_.begin()) - 1;
}

const Token TokenStream::endToken_ = makeEofToken();

const Token* TokenStream::lookUp(int64_t place) const
{
    if (place < 0 || place >= size_) return nullptr;
    const size_t k = pieceAt(place);
    if (k >= pieces_.size()) return nullptr;
    const Piece& piece = pieces_[k];
    if (place >= piece.begin + piece.length) return nullptr;  // in a forgotten piece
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
        if (at >= pieces_.size() || place >= pieces_[at].begin + pieces_[at].length) {
            // A forgotten place: the body goes before the pieces that follow it.
            at = static_cast<size_t>(std::upper_bound(pieces_.begin(), pieces_.end(), place,
                                                      [](int64_t p, const Piece& piece) { return p < piece.begin; }) -
                                     pieces_.begin());
        } else if (Piece& split = pieces_[at]; place > split.begin) {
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
