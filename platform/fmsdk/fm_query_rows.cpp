// A query's rows kept compactly and made into data one row at a time.
#include "common/utf8_decoder.h"
#include "platform/fmsdk/fmsdk_internal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace fmhost::detail {

namespace {

// Blocks double from 256 bytes up to 1 MiB, so a small result stays small. A row larger than the
// next block size gets a block of exactly its own size.
constexpr size_t kFirstBlock = 256;
constexpr size_t kLargestBlock = size_t{1} << 20;

// Must agree with putVarint byte for byte, because append reserves room by this count.
size_t varintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Seven bits a byte, lowest first, with the top bit set on every byte but the last: 300 becomes
// 0xAC 0x02.
uint8_t* putVarint(uint8_t* at, uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<uint8_t>(value);
  return at;
}

// Moves the caller's pointer past the number. Nothing checks for an end, so it may only be pointed
// at bytes that putVarint wrote.
uint64_t getVarint(const uint8_t*& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

// Interleaves the signs so that small negatives stay short: 0, -1, 1, -2 become 0, 1, 2, 3. Plain
// -1 would need ten varint bytes.
uint64_t zigzag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
int64_t unzigzag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

// The leading 1 is the kind byte. Any change to how append writes a cell must be made here and in
// both placeAfter and read.
size_t cellSize(const QueryRows::Cell& cell) {
  switch (cell.kind) {
    case QueryRows::kInteger: return 1 + varintSize(zigzag(cell.integer));
    case QueryRows::kReal: return 1 + sizeof(double);
    case QueryRows::kText: return 1 + varintSize(cell.text.size()) + cell.text.size();
    default: return 1;
  }
}

// A datum as a fresh one of the type, keeping the storage of its text and of its reader forms.
void clearKeepingStorage(FMData& data, FMNativeType type) {
  data.type = type;
  data.boolean = false;
  data.number = 0;
  data.dateTime = FMDateTime{};
  data.binary.reset();
}

// A text that held a big cell gives its storage back rather than keep it for every later row.
void fitText(std::u16string& units, size_t needed) {
  constexpr size_t keptSpare = size_t{1} << 16;
  // Swapping with an empty string frees the memory, which clear would keep. With a capacity of
  // 200000 units, a text of 50000 releases it and one of 150000 keeps it.
  if (units.capacity() > keptSpare && units.capacity() / 2 > needed) std::u16string().swap(units);
}

}  // namespace

QueryRows::Block::Block(size_t size) : size_(size) {
  if (size >= kLargestBlock) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(mapped);
    mapped_ = true;
  } else {
    bytes_ = new uint8_t[size];  // left unwritten: only what rows use is touched
  }
}

// The source is left with a null pointer and unmapped, so its destructor frees nothing.
QueryRows::Block::Block(Block&& other) noexcept
    : used(std::exchange(other.used, 0)), bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)), mapped_(std::exchange(other.mapped_, false)) {}

// The old storage passes to the other block and is released when that one is destroyed.
QueryRows::Block& QueryRows::Block::operator=(Block&& other) noexcept {
  std::swap(used, other.used);
  std::swap(bytes_, other.bytes_);
  std::swap(size_, other.size_);
  std::swap(mapped_, other.mapped_);
  return *this;
}

QueryRows::Block::~Block() {
  if (mapped_)
    munmap(bytes_, size_);
  else
    delete[] bytes_;
}

// Writes the cell count, then each cell as a kind byte and its value. The row is measured first
// because it must lie whole in one block; room left at the end of the previous block stays unused.
uint64_t QueryRows::append(const std::vector<Cell>& cells) {
  size_t size = varintSize(cells.size());
  for (const Cell& cell : cells) size += cellSize(cell);
  if (blocks_.empty() || blocks_.back().size() - blocks_.back().used < size) {
    if (blocks_.size() >= (size_t{1} << 31)) throw std::length_error("too many rows");
    const size_t grown = blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().size(), kLargestBlock);
    blocks_.emplace_back(std::max(grown, size));
  }
  Block& block = blocks_.back();
  // The block's index goes in the high 32 bits and the offset in the low 32: block 3, offset 40 is
  // 0x300000028.
  const uint64_t place = (static_cast<uint64_t>(blocks_.size() - 1) << 32) | block.used;
  if (rows_ % 64 == 0) sampledPlaces_.push_back(place);  // before anything is written: a throw changes nothing
  uint8_t* at = putVarint(block.bytes() + block.used, cells.size());
  for (const Cell& cell : cells) {
    *at++ = cell.kind;
    switch (cell.kind) {
      case kInteger: at = putVarint(at, zigzag(cell.integer)); break;
      case kReal:
        std::memcpy(at, &cell.real, sizeof(double));
        at += sizeof(double);
        break;
      case kText:
        at = putVarint(at, cell.text.size());
        // An empty text may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!cell.text.empty()) std::memcpy(at, cell.text.data(), cell.text.size());
        at += cell.text.size();
        break;
      default: break;
    }
  }
  block.used += size;
  return rows_++;
}

// Steps over one row's cells without decoding them, since rows carry no length of their own.
uint64_t QueryRows::placeAfter(uint64_t place) const {
  const Block& block = blocks_[static_cast<size_t>(place >> 32)];
  const uint8_t* start = block.bytes();
  const uint8_t* at = start + static_cast<uint32_t>(place);
  for (uint64_t count = getVarint(at); count > 0; --count) {
    switch (static_cast<CellKind>(*at++)) {
      case kInteger: getVarint(at); break;
      case kReal: at += sizeof(double); break;
      case kText: {
        const uint64_t length = getVarint(at);
        at += length;
        break;
      }
      default: break;
    }
  }
  const size_t end = static_cast<size_t>(at - start);
  // The row after the last of a block starts the next one.
  if (end == block.used) return ((place >> 32) + 1) << 32;
  return (place & ~uint64_t{0xFFFFFFFF}) | end;
}

uint64_t QueryRows::placeOf(uint64_t number) const {
  if (number >= rows_) throw std::out_of_range("no such row");
  // Every 64th row has its place stored, so row 130 starts from row 128 and takes two steps; no
  // lookup takes more than 63.
  uint64_t from = number & ~uint64_t{63};
  uint64_t place = sampledPlaces_[static_cast<size_t>(number / 64)];
  // Reading on from the row read last, as a reader going forward does.
  if (lastRead_ <= number && lastRead_ >= from) {
    from = lastRead_;
    place = lastPlace_;
  }
  for (; from < number; ++from) place = placeAfter(place);
  // These change even in a const call, so concurrent reads of one object would need a lock.
  lastRead_ = number;
  lastPlace_ = place;
  return place;
}

void QueryRows::read(uint64_t number, FMDataVect& row) const {
  const uint64_t where = placeOf(number);
  const Block& block = blocks_[static_cast<size_t>(where >> 32)];
  const uint8_t* at = block.bytes() + static_cast<uint32_t>(where);
  const size_t count = static_cast<size_t>(getVarint(at));
  // Items that remain keep their text storage, which makes reading many rows into the same vector
  // cheap.
  row.items.resize(count);
  for (FMData& data : row.items) {
    const auto kind = static_cast<CellKind>(*at++);
    switch (kind) {
      case kInteger:
        clearKeepingStorage(data, kFMTypeNumber);
        data.number = static_cast<double>(unzigzag(getVarint(at)));
        data.text.units.clear();
        break;
      case kReal:
        clearKeepingStorage(data, kFMTypeNumber);
        std::memcpy(&data.number, at, sizeof(double));
        at += sizeof(double);
        data.text.units.clear();
        break;
      case kText: {
        clearKeepingStorage(data, kFMTypeText);
        const size_t length = static_cast<size_t>(getVarint(at));
        fitText(data.text.units, length);
        decodeUtf8ToUtf16Into(data.text.units, std::string_view(reinterpret_cast<const char*>(at), length), false);
        at += length;
        break;
      }
      default:  // NULL reads as an empty text
        clearKeepingStorage(data, kFMTypeText);
        data.text.units.clear();
        break;
    }
  }
}

void QueryRows::dropAfter(const Mark& mark) {
  if (blocks_.size() > mark.blocks) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(mark.blocks), blocks_.end());
  // The dropped bytes stay in the block until the next append writes over them.
  if (!blocks_.empty()) blocks_.back().used = std::min(blocks_.back().used, mark.used);
  rows_ = std::min(rows_, mark.rows);
  // One sample per started group of 64: 64 rows need one, 65 need two.
  sampledPlaces_.resize(static_cast<size_t>((rows_ + 63) / 64));
  // The remembered place may belong to a dropped row; this value is above any row number, so
  // placeOf falls back to its samples.
  lastRead_ = UINT64_MAX;
}

}  // namespace fmhost::detail

// Neighbouring rows from the same source share a run. Query rows 0 to 2 followed by one pushed row
// make two runs, starting at rows 0 and 3.
void FMRowVect::addRow(bool pushedRow, uint64_t first) {
  Run* last = runs.empty() ? nullptr : &runs.back();
  if (last && last->pushed == pushedRow && last->first + last->count == first) {
    ++last->count;
  } else {
    runs.push_back(Run{rowCount, 1, first, pushedRow});
  }
  ++rowCount;
}

void FMRowVect::push(FMDataVect&& row) {
  runs.reserve(runs.size() + 1 + runs.size() / 2);  // so that nothing after the push can fail
  pushed.push_back(std::move(row));
  addRow(true, pushed.size() - 1);
}

void FMRowVect::addQueryRow(uint64_t number) { addRow(false, number); }

// A query row is returned by reference to the one shared readRow, so it holds only until another
// query row is asked for.
const FMDataVect& FMRowVect::at(uint64_t index) const {
  if (index >= rowCount) throw std::out_of_range("no such row");
  // Finds the first run starting after the index and steps back one. The first run starts at row
  // 0, so there is always one to step back to.
  const auto run = std::upper_bound(runs.begin(), runs.end(), index,
                                    [](uint64_t i, const Run& r) { return i < r.firstRow; }) - 1;
  const uint64_t item = run->first + (index - run->firstRow);
  if (run->pushed) return pushed.at(static_cast<size_t>(item));
  if (readRowNumber != item) {
    readRowNumber = UINT64_MAX;  // a read that fails leaves no row half made as the one read
    queryRows.read(item, readRow);
    readRowNumber = item;
  }
  return readRow;
}

// The last run's count is kept because later rows may extend that run instead of starting a new
// one.
FMRowVect::Mark FMRowVect::mark() const {
  return Mark{runs.size(), runs.empty() ? 0 : runs.back().count, rowCount, queryRows.mark()};
}

// The mark must come from an earlier state of this same object, since resize would otherwise add
// empty runs.
void FMRowVect::dropAfter(const Mark& mark) {
  runs.resize(mark.runs);
  if (!runs.empty()) runs.back().count = mark.lastRunCount;
  rowCount = mark.rowCount;
  queryRows.dropAfter(mark.queryRows);
  // The next append reuses the dropped numbers, so a row kept under one of them would be returned
  // in place of the new row.
  if (readRowNumber >= queryRows.size()) readRowNumber = UINT64_MAX;
}
