-- A small game of the binding's own: value types, preferences, a call by name through a class
-- table, and a frame-event handler that fails every frame without stopping the others.
local Mover = require "game.mover"

luaMain = {}
Game = {}

function luaMain:start()
  local runs = PrefsStore.GetInt("runs", 0) + 1
  PrefsStore.SetInt("runs", runs)
  PrefsStore.SetFloat("best", 1.5)
  PrefsStore.SetString("player", "ada")
  print("game: run " .. runs .. ", player " .. PrefsStore.GetString("player") .. ", best " .. PrefsStore.GetFloat("best"))

  Game.mover = Mover.new(3)
  local tint = Color.Lerp(Color.red, Color.blue, 0.25)
  print("game: tint " .. tostring(tint) .. ", up+right " .. tostring(Vector2.up + Vector2.right) ..
        ", cross " .. tostring(Vector3.Cross(Vector3.right, Vector3.up)))

  self.frames, self.afterFailing = 0, 0
  FrameEvent:Add(function() self.frames = self.frames + 1 end)
  FrameEvent:Add(function() if self.frames % 20 == 0 then error("handler trouble at frame " .. self.frames) end end)
  FrameEvent:Add(function(dt) Game.mover:step(dt); self.afterFailing = self.afterFailing + 1 end)
end

function luaMain:update()
  if self.frames >= 45 and not self.reported then
    self.reported = true
    -- The host calls the scripts by name; Game.mover.report is served by Mover's __index.
    local result = CLuaManager.Inst:CallLuaFunction("Game.mover.report", { "hello" })
    print("game: CallLuaFunction gave " .. tostring(result and result[1]) .. ", turns " .. tostring(result and result[2]))
    print("game: position " .. tostring(Game.mover.pos) .. ", frames " .. self.frames .. ", after the failing handler " .. self.afterFailing)
    local ok, err = pcall(function() ByteBuffer.New():WriteInt("seven") end)
    print("game: a bad call says: " .. tostring(err))
  end
end

function luaMain:onApplicationQuit()
  print("game: quit after " .. self.frames .. " frames")
end
