/*
 * Checks that account records built from login replies stay readable when keys are missing, and
 * that a later login leaves earlier records alone.
 */
#include "kit/account_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "http/http_session_rovoriv_account.h"
#include "iov_account_info.h"

namespace ovroom {
namespace {

// `ret` must be JSON text, as it is pasted in unquoted: {"accountId":"acc-1"} becomes the "ret"
// object of a complete reply.
std::shared_ptr<IOVAccountInfo> AccountFromReply(const std::string& ret) {
  LoginResponse reply;
  reply.parse(200, R"({"code":200,"msg":"ok","ret":)" + ret + "}");
  return reply.getAccountInfo();
}

TEST(AccountInfoTest, MissingKeysGiveEmptyTextsAndTheRecordIsStillValid) {
  const std::shared_ptr<IOVAccountInfo> account = AccountFromReply(R"({"accountId":"acc-1"})");
  // Stops the test here on a null record, before the lines below dereference it.
  ASSERT_TRUE(account);
  EXPECT_EQ(account->getAccountId(), "acc-1");
  EXPECT_EQ(account->getAccountToken(), "");
  EXPECT_EQ(account->getMobile(), "");
  EXPECT_EQ(account->getNickname(), "");
  EXPECT_TRUE(account->isValid());
  EXPECT_TRUE(AccountInfo().isValid());
}

TEST(AccountInfoTest, TheHostsCopySurvivesANewLogin) {
  std::shared_ptr<IOVAccountInfo> held = AccountFromReply(
      R"({"accountId":"acc-1","nickname":"One","shortId":"11","personalRovorivId":"p1",)"
      R"("appKey":"k1","imAccid":"im-1"})");
  // `current` first shares the record with `held`; pointing it at the second login must not alter
  // the first, which would fail if replies reused one record.
  std::shared_ptr<IOVAccountInfo> current = held;
  const std::string nickname = held->getNickname();
  current = AccountFromReply(R"({"accountId":"acc-2","nickname":"Two"})");
  EXPECT_EQ(nickname, "One");
  EXPECT_EQ(held->getAccountId(), "acc-1");
  EXPECT_EQ(held->getShortId(), "11");
  EXPECT_EQ(held->getPersonalRovorivId(), "p1");
  EXPECT_EQ(held->getAppKey(), "k1");
  // The cast is unchecked and relies on the reply having built an AccountInfo.
  EXPECT_EQ(std::static_pointer_cast<AccountInfo>(held)->getImAccid(), "im-1");
  EXPECT_EQ(current->getNickname(), "Two");
}

}  // namespace
}  // namespace ovroom
