// Texts: the length limit and what they charge to the text store.
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/text_store.h"
#include "support/expect_failure.h"

namespace quillmark::services {
namespace {

using testing::failure_of;

TEST(Text, ChargesItsBytesWhileItLivesAndRefundsThemAfter) {
  TextStore store;
  TextStoreInstallation installation(store);
  {
    Text first("ABCDE");
    EXPECT_EQ(store.used_bytes(), 5u);
    Text copy(first);
    EXPECT_EQ(store.used_bytes(), 10u);
    Text moved(std::move(copy));
    EXPECT_EQ(store.used_bytes(), 10u) << "a move takes the charge over";
    // The five bytes held so far go back and two are charged: 10 - 5 + 2 = 7.
    moved = Text("XY");
    EXPECT_EQ(store.used_bytes(), 7u) << "assignment refunds the old value";
    moved = first;
    EXPECT_EQ(store.used_bytes(), 10u);
    Text empty;
    Text empty_copy(empty);
    EXPECT_EQ(store.used_bytes(), 10u) << "the empty text costs nothing";
  }
  EXPECT_EQ(store.used_bytes(), 0u);
}

TEST(Text, HoldsAnyByteUpToTheLengthLimit) {
  TextStore store;
  TextStoreInstallation installation(store);
  std::string bytes(text_length_limit, '\xFF');
  // A zero byte at the front shows that the length does not come from a search for a terminator.
  bytes[0] = '\0';
  Text longest(bytes);
  EXPECT_EQ(longest.length(), text_length_limit);
  EXPECT_EQ(longest[0], 0u);
  // Bytes read back unsigned; a negative char would not equal 0xFFu.
  EXPECT_EQ(longest[1], 0xFFu);
  EXPECT_EQ(failure_of([&] { Text too_long(bytes + "x"); }), "Illegal function call");
  EXPECT_EQ(store.used_bytes(), text_length_limit) << "a refused text charges nothing";
}

TEST(TextStore, ATextThatDoesNotFitIsOutOfStringSpaceABlockOutOfMemory) {
  TextStore store;
  TextStoreInstallation installation(store);
  StoreReservation table(store, directory_table_bytes);
  Text large(std::string(text_length_limit, 'a'));
  // Whatever the table and the large text leave over, so that the next text fills the store to the
  // last byte. It must itself stay within the length limit.
  const std::size_t rest = text_store_capacity_bytes - directory_table_bytes - text_length_limit;
  Text filling(std::string(rest, 'b'));
  EXPECT_EQ(store.free_bytes(), 0u);
  EXPECT_EQ(failure_of([] { Text one_more("c"); }), "Out of string space");
  EXPECT_EQ(failure_of([&] { StoreReservation block(store, 1); }), "Out of memory");
  // A copy needs room of its own, even for a text already in the store.
  EXPECT_EQ(failure_of([&] { Text copy(filling); }), "Out of string space");
  filling = Text();
  EXPECT_EQ(store.free_bytes(), rest);
  StoreReservation block(store, rest);
  EXPECT_EQ(store.free_bytes(), 0u);
}

TEST(TextStore, TextsRefundTheStoreTheyChargedWhateverIsInstalledNow) {
  TextStore outer;
  TextStoreInstallation outer_installation(outer);
  Text kept("OUTER");
  {
    TextStore inner;
    TextStoreInstallation inner_installation(inner);
    EXPECT_EQ(&current_text_store(), &inner);
    Text made("INNER!");
    EXPECT_EQ(inner.used_bytes(), 6u);
    EXPECT_EQ(outer.used_bytes(), 5u);
    // The new value is charged to the installed store, the old one refunded where it was charged:
    // outer drops from 5 to 0, inner rises from 6 to 9.
    kept = Text("OUT");
    EXPECT_EQ(outer.used_bytes(), 0u);
    EXPECT_EQ(inner.used_bytes(), 9u);
    // kept outlives the inner store, so its three bytes must leave that store before the block
    // ends.
    kept = Text();
    EXPECT_EQ(inner.used_bytes(), 6u);
  }
  EXPECT_EQ(&current_text_store(), &outer);
}

TEST(TextStore, AReservationGivesItsRoomBackOnceWhenMoved) {
  TextStore store(1000);
  {
    StoreReservation first(store, 600);
    StoreReservation second(std::move(first));
    EXPECT_EQ(store.used_bytes(), 600u);
    StoreReservation third(store, 100);
    // The target first holds 100 bytes of its own; they are given back and the 600 taken over, so
    // 700 becomes 600.
    third = std::move(second);
    EXPECT_EQ(store.used_bytes(), 600u);
  }
  // Three reservations have been destroyed, but only the last holder of the 600 bytes refunds
  // them.
  EXPECT_EQ(store.used_bytes(), 0u);
}

}  // namespace
}  // namespace quillmark::services
