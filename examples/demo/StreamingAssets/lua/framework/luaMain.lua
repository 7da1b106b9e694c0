-- The demo game's entry script: the host calls luaMain.start once, luaMain.update every frame and
-- luaMain.onApplicationQuit on quit. It prints what it does, so the log shows the loop working.
local cjson = require "cjson"
local Counter = require "game.counter"
local Scores = require "game.scores"
local Fireworks = require "game.fireworks"
local Panel = require "game.panel"

luaMain = {}

-- The game's sounds: effects are short WAV clips played as one-shots over each other; the music is
-- an Ogg clip that loops on a source of its own. Clips are read once, on first use.
local audio = { clips = {} }

function audio:start(storage)
  self.storage = storage .. "audio/"
  local holder = SceneObject.Create("Audio")
  self.effects = holder:AddComponent("AudioSource")
  self.music = holder:AddComponent("AudioSource")
  self.music.loop = true
  self.music.volume = 0.5
  self.music.clip = AudioClip.Load(self.storage .. "music.ogg")
  self.music:Play()
  print(string.format("audio: music %.1f s%s", self.music.clip.length, self.music.clip.streamed and ", streamed" or ""))
end

function audio:clip(name)
  local clip = self.clips[name]
  if not clip then
    clip = AudioClip.Load(self.storage .. name .. ".wav")
    self.clips[name] = clip
  end
  return clip
end

function audio:playSound(name, force)
  if not self.effects then return end
  self.effects:PlayOneShot(self:clip(name))
  print("audio: play " .. name .. (force and " (forced)" or ""))
end

function audio:setMusic(on)
  if self.music then self.music.mute = not on end
end

function luaMain:start()
  -- The start-up screen stays on until the game takes it down: the hot update switches off only
  -- its own controller, leaving the canvas with its last status text ("Finished Hotupdate").
  local startup = SceneObject.Find("StartupCanvas")
  if startup then startup:SetActive(false) end
  print("demo: start, platform " .. CFrameworkUtils.GetPlatform() .. ", scripts in " .. CFrameworkUtils.LuaPath)
  print("demo: writable storage " .. CFrameworkUtils.ExternalResPath(false))
  print("demo: target frame rate " .. Application.targetFrameRate .. ", app " .. CAppConst.AppName)
  print("demo: md5 of 'abc' is " .. CFrameworkUtils.Md5("abc"))
  print("demo: settings " .. cjson.encode({ music = true, volume = 0.5 }))
  self.counter = Counter.new(30)
  audio:start(CFrameworkUtils.ExternalResPath(false))
  self.fireworks = Fireworks.new(CFrameworkUtils.ExternalResPath(false))
  FrameEvent:Add(self.onFrame, self)
  Scores.connect()
  self.panel = Panel.build()
  self.fireworks:showOn(SceneObject.Find("GameCanvas"), 940, 560)
end

function luaMain:onConnectServer(code)
  print("demo: connected (" .. code .. ")")
  Scores.request("you")
end

function luaMain:onDisconnectServer(code)
  print("demo: no game server (" .. code .. "); start it with build/src/tidewell_demo_server")
end

function luaMain:OnConnectException(reason)
  print("demo: connection error: " .. reason)
end

function luaMain:onFrame(dt, unscaledDt)
  self.frameTime = (self.frameTime or 0) + dt
end

function luaMain:getAudioManager()
  return audio
end

function luaMain:update()
  self.fireworks:tick()
  if self.panel then self.panel:update(Time.deltaTime) end
  if self.counter:tick() then
    print(string.format("demo: frame %d, game time %.2f s", Time.frameCount, Time.time))
  end
end

function luaMain:onApplicationQuit()
  print(string.format("demo: quit after %d frames (frame events saw %.2f s)", Time.frameCount, self.frameTime or 0))
end
