-- Tidepool: the entry script. The host calls luaMain.start once, luaMain.update every frame and
-- luaMain.onApplicationQuit on quit. See examples/tidepool/README.md.
local Art = require "game.art"
local Ui = require "game.ui"
local Board = require "game.board"
local Screens = require "game.screens"
local Bot = require "game.bot"

luaMain = {}

-- The game's sounds: short WAV one-shots for clicks and a looping Ogg for the music.
local audio = { clips = {} }

function audio:start()
  self.folder = CFrameworkUtils.ExternalResPath(false) .. "audio/"
  local holder = SceneObject.Create("Audio")
  self.effects = holder:AddComponent("AudioSource")
  self.music = holder:AddComponent("AudioSource")
  self.music.clip = AudioClip.Load(self.folder .. "music.ogg")
  self.music.loop = true
  self.music.volume = 0.4
  self.music:Play()
end

function audio:playSound(name)
  self.clips[name] = self.clips[name] or AudioClip.Load(self.folder .. name .. ".wav")
  self.effects:PlayOneShot(self.clips[name])
end

function luaMain:getAudioManager() return audio end

-- The canvas scales so that the reference screen fits: 1280 x 720 units on a landscape screen,
-- 720 x 1280 on a portrait one; the screens anchor to its edges and centre.
local function makeCanvas()
  SceneObject.Create("EventSystem"):AddComponent("EventSystem")
  local canvas = SceneObject.Create("GameCanvas")
  canvas:AddComponent("Canvas").sortingOrder = 10
  local scaler = canvas:AddComponent("CanvasScaler")
  local portrait = Screen.height > Screen.width
  scaler.referenceResolution = portrait and Vector2.New(720, 1280) or Vector2.New(1280, 720)
  scaler.matchWidthOrHeight = 0.5
  return canvas
end

function luaMain:start()
  local startup = SceneObject.Find("StartupCanvas")
  if startup then startup:SetActive(false) end
  Application.targetFrameRate = 60
  Art.load()
  local camera = SceneObject.Create("Main Camera")
  camera.localPosition = Vector3.New(0, 0, -10)
  camera:AddComponent("Camera").clearFlags = CameraClearFlags.Skybox
  -- Bubbles rise behind every screen; the first seconds are run at once, so they fill the sea.
  local bubbles = Ui.load("bubbles")
  bubbles:GetComponent("ParticleSystemRenderer").material = Art.sparkle
  bubbles:GetComponent("ParticleSystem"):Simulate(8, true, true)
  bubbles:GetComponent("ParticleSystem"):Play()
  audio:start()
  Screens.build(makeCanvas(), Board)
  self.bot = Bot.fromEnvironment(Screens, Board)
  print(string.format("tidepool: start, %dx%d", Screen.width, Screen.height))
end

function luaMain:update()
  if Input.GetKeyDown(KeyCode.Escape) then Screens.back() end
  if self.bot then self.bot:step() end
end

function luaMain:onConnectServer() Board.connected() end
function luaMain:onDisconnectServer(code) Board.disconnected(code) end
function luaMain:OnConnectException(reason) Board.disconnected(reason) end

ProtocolManager = { recieve = function(buffer) Board.received(buffer) end }

function luaMain:onApplicationQuit()
  print("tidepool: quit at frame " .. Time.frameCount)
end
