#pragma once
// The tokens one compilation reads: the source's tokens, with the body of every macro use read in after the
// use. A use adds a piece that points at the body kept with the macro's definition; the tokens after the use
// are not moved and the body is not copied, so a use costs the same however long the source and the body are.
// Tokens are addressed by their place in what the compiler reads (the cursor); a token's address does not
// change until the next compilation. Pieces the cursor has passed can be forgotten, so that the stream's memory
// follows the source and its macro definitions, not the number of uses read.
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "compiler/lexer.h"

class TokenStream {
public:
    // Takes the source's tokens and forgets the last compilation's bodies and uses.
    void reset(std::vector<Token>&& source);
    // The source's tokens as the lexer gave them (macro bodies are not among them).
    std::vector<Token>& sourceTokens() { return source_; }
    int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The token at a place from 0 to size() - 1; elsewhere the end token "EOF".
    const Token& operator[](int64_t place) const
    {
        const Token* token = find(place);
        return token ? *token : endToken_;
    }

    // The token at a place, or null outside 0 to size() - 1.
    const Token* find(int64_t place) const
    {
        // One test serves both ends of the piece read last (a place before it wraps around).
        const uint64_t offset = static_cast<uint64_t>(place) - static_cast<uint64_t>(cachedBegin_);
        if (offset < cachedLength_) return cachedTokens_ + offset;
        return lookUp(place);
    }

    // Keeps a macro body until the next reset; the tokens stay where they are.
    std::span<const Token> keepBody(std::vector<Token>&& body);
    // Reads the body next from the place on (0 to size()), before the tokens that were there.
    void insert(int64_t place, std::span<const Token> body);
    // Forgets the pieces that end before the place, except those that begin among the first places set by
    // keepFirst; a forgotten place reads as the end token. Between reset and the first forget, every place is kept.
    void forgetBefore(int64_t place);
    void keepFirst(int64_t places) { keptPlaces_ = places; }
    int64_t keptPlaces() const { return keptPlaces_; }
    size_t pieceCount() const { return pieces_.size(); }
    size_t pieceCapacity() const { return pieces_.capacity(); }
    // Gives back the memory of the pieces and bodies (the source's tokens stay, for sourceTokens()).
    void releasePieces();

    // The tokens in reading order, up to (not including) the place end; forgotten pieces are left out.
    template <class Visit>
    void forEach(Visit visit, int64_t end = INT64_MAX) const
    {
        for (const Piece& piece : pieces_)
            for (int64_t k = 0; k < piece.length && piece.begin + k < end; ++k) visit(piece.tokens[k]);
    }

private:
    // A run of consecutive tokens of the source or of one body, read from place begin on.
    struct Piece {
        int64_t begin;
        const Token* tokens;
        int64_t length;
    };

    const Token* lookUp(int64_t place) const;
    static const Token endToken_;
    size_t pieceAt(int64_t place) const;

    std::vector<Token> source_;
    std::deque<std::vector<Token>> bodies_;
    std::vector<Piece> pieces_;  // in reading order; together they hold places 0 to size_ - 1
    int64_t size_ = 0;
    int64_t keptPlaces_ = 0;
    // The piece read last: nearly every read is in it or next to it.
    mutable size_t cachedPiece_ = 0;
    mutable int64_t cachedBegin_ = 0;
    mutable uint64_t cachedLength_ = 0;
    mutable const Token* cachedTokens_ = nullptr;
};
