-- A small game of tweens: a HUD from a scene file with a money counter, a bobbing arrow, a flashing
-- claim button and a gradient bar; CTweenHelper moves, reveals, counts and times. To run it, pack a
-- copy (packing writes files.txt and version.txt and adds the runtime scripts):
--   cp -r examples/tweens /tmp/tweens && build/src/tidewell pack /tmp/tweens/StreamingAssets --version 1.0.0.1
--   build/src/tidewell run --frames 120 --fixed-dt 0.016 --data /tmp/tweens --persistent /tmp/tweens-storage
-- settings.json points the update check at a closed loopback port, so it fails at once and the game starts.
luaMain = {}

local h = CTweenHelper.New()

local function log(fmt, ...) print(string.format("tweens: " .. fmt, ...)) end

function luaMain:start()
  local hud = ObjectTemplate.Load(CFrameworkUtils.LuaPath .. "/game/hud.json"):Instantiate()
  self.hud = hud
  self.gold = hud:FindChild("gold"):GetComponent("UIMoney")
  self.arrow = hud:FindChild("arrow")
  self.title = hud:FindChild("title")
  self.coin = SceneObject.Create("coin")
  log("hud loaded, arrow loops %d, bar vertices %d", #self.arrow:GetComponent("UILoopEffect").sequences,
      hud:FindChild("bar"):GetComponent("Image").vertexCount)

  h:Text(self.title, "Treasure <color=yellow>found</color>!", 0.6, function(go)
    log("title revealed: %s", go:GetComponent("Text").text)
  end)
  self.move = h:MoveXYZ(self.coin, Vector3.New(5, 2, 0), TweenEase.OutBack, 0.5, function(go)
    log("coin landed at %.2f, %.2f", go.position.x, go.position.y)
    self.gold:goldAnim(100, 50)
    h:ScaleXYZLoop(go, Vector3.New(1.5, 1.5, 1.5), TweenEase.InOutSine, 0.2, 0, 2, function() log("coin pulsed twice") end)
  end)
  h:Number(0, 250, 1, function(v) self.score = v end)
  h:Empty(0, 1.2, function()
    log("timer: score %.0f, gold %s, arrow y %.1f", self.score, self.gold.moneyText.text,
        self.arrow:GetComponent("UiRect").anchoredPosition.y)
    local ok, err = pcall(function() h:MoveXYZ(self.coin, Vector3.New(0, 0, 0), 99, 1) end)
    log("bad ease refused: %s", tostring(err):match("ease code [^\n]-%(0%.%.35%)"))
    h:ShakePos(self.coin, 0.3, 0.5)
    h:FadeOutDelay(self.hud, 0.3, 0.1, function(node) self.faded = (self.faded or 0) + 1 end)
  end)
  h:Empty(0, 1.8, function()
    log("faded %d objects; active tweens killed", self.faded or 0)
    h:KillAll()
  end)
end

function luaMain:update() end
function luaMain:getAudioManager() return { playSound = function() end } end
function luaMain:onApplicationQuit() log("quit at frame %d, move active: %s", Time.frameCount, tostring(self.move.isActive)) end
