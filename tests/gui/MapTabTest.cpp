// The "Map" tab: the world drawn once the server runs, the players' dots where they stand,
// redrawn with the heartbeat cycle; and the admin API served by the window, whose shutdown
// closes it.
#include <QComboBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include "tests/gui/GuiTestSupport.h"

namespace zq::test {
namespace {

TEST_F(WindowTest, MapTabShowsThePlayersWhereTheyStand) {
  TMainSrvForm& form = MakeForm();
  TMapView& map = form.MapView();
  EXPECT_FALSE(map.HasWorld());
  Start();
  EXPECT_TRUE(map.HasWorld());
  Join("alice");
  Join("bob");
  // The heartbeat-cycle timer redraws: no call of the test's own.
  ASSERT_TRUE(Until([&] { return map.Players().size() == 2; }));
  EXPECT_EQ(map.Players()[0].Name, "alice");

  form.Tabs().setCurrentWidget(map.parentWidget());
  map.resize(400, 400);
  Child<QComboBox>(form, "ZoomComboBox").setCurrentIndex(3);  // 4 screen pixels a map pixel
  const QImage shot = map.grab().toImage();
  // Both stand at the spawn, which is at the widget's middle when zoomed in on them.
  const QPointF at = map.WidgetPoint(1560, 1921);
  EXPECT_NEAR(at.x(), map.width() / 2.0, 1.0);
  EXPECT_NEAR(at.y(), map.height() / 2.0, 1.0);
  EXPECT_EQ(shot.pixelColor(at.toPoint()), QColor(0xD6, 0x33, 0x6C));
  // Twenty tiles west of them is no dot.
  EXPECT_NE(shot.pixelColor(map.WidgetPoint(1540, 1921).toPoint()), QColor(0xD6, 0x33, 0x6C));

  clients_[1]->Close();
  EXPECT_TRUE(Until([&] { return map.Players().size() == 1; }));
}

TEST_F(WindowTest, TheWindowServesTheAdminApiAndItsShutdownClosesIt) {
  TServerSettings settings;
  settings.AdminListen = "127.0.0.1:0";
  settings.AdminToken = "window-token-0123456789";
  MakeForm(settings);
  ASSERT_NE(window_->App().Admin(), nullptr);
  Start();
  const uint16_t port = window_->App().Admin()->Port();
  ASSERT_NE(port, 0);

  QNetworkAccessManager http;
  http.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl("http://127.0.0.1:" + QString::number(port) + "/api/shutdown"));
  request.setRawHeader("Authorization", "Bearer window-token-0123456789");
  std::unique_ptr<QNetworkReply> reply(http.post(request, QByteArray()));
  ASSERT_TRUE(Until([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_TRUE(Until([&] { return !form_->isVisible(); }));
  EXPECT_FALSE(form_->Server().ServerStarted());
  EXPECT_TRUE(AnyContains(ViewLines(), "Shutdown requested by the admin API (127.0.0.1)."));
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace zq::test
