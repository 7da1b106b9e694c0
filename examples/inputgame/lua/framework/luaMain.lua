-- A small game of input: a login field typed into from the keyboard (or an input method), a list of
-- twenty rows moved by the mouse wheel or a drag, and the back key (Escape; what the Android back
-- button delivers) opening a quit dialog. Run it from its folder:
--   build/src/tidewell run --dev examples/inputgame --screen 640x360
-- With INPUTGAME_BOT=1 the game drives itself through Input's injection, so a headless run plays it:
--   INPUTGAME_BOT=1 build/src/tidewell run --dev examples/inputgame --screen 640x360 --headless --frames 200 \
--     --fixed-dt 0.016 --frames-out /tmp/inputgame --frames-out-every 20
luaMain = {}

local function log(fmt, ...) print(string.format("inputgame: " .. fmt, ...)) end

local function addRow(parent, i)
  local row = SceneObject.Create("row" .. i, parent)
  local rect = row:AddComponent("UiRect")
  rect.anchorMin = Vector2.New(0, 1)
  rect.anchorMax = Vector2.New(1, 1)
  rect.pivot = Vector2.New(0, 1)
  rect.anchoredPosition = Vector2.New(0, -(i - 1) * 50)
  rect.sizeDelta = Vector2.New(0, 46)
  local image = row:AddComponent("Image")
  image.color = i % 2 == 0 and Color.New(0.3, 0.35, 0.5, 1) or Color.New(0.35, 0.45, 0.6, 1)
  local label = SceneObject.Create("label", row)
  local labelRect = label:AddComponent("UiRect")
  labelRect.anchorMin = Vector2.New(0, 0)
  labelRect.anchorMax = Vector2.New(1, 1)
  labelRect.sizeDelta = Vector2.New(-20, 0)
  local text = label:AddComponent("Text")
  text.text = "row " .. i
  text.fontSize = 18
  text.alignment = TextAnchor.MiddleLeft
end

function luaMain:start()
  local screen = ObjectTemplate.Load(CFrameworkUtils.LuaPath .. "/game/screen.json"):Instantiate()
  self.login = screen:FindChild("login"):GetComponent("InputField")
  self.status = screen:FindChild("status"):GetComponent("Text")
  self.list = screen:FindChild("list"):GetComponent("ScrollRect")
  self.dialog = screen:FindChild("dialog")
  self.dialog:SetActive(false)
  local rows = screen:FindChild("list/rows")
  for i = 1, 20 do addRow(rows, i) end

  self.login.onValueChanged:AddListener(function(text) log("typed: %s", text) end)
  self.login.onEndEdit:AddListener(function(text)
    self.status.text = "welcome, " .. text
    log("login: %s", text)
  end)
  self.list.onValueChanged:AddListener(function(position) self.listMoved = position.y end)
  self.dialog:FindChild("yes"):GetComponent("Button").onClick:AddListener(function()
    log("quit chosen")
    Application.Quit()
  end)
  self.dialog:FindChild("no"):GetComponent("Button").onClick:AddListener(function()
    log("stay chosen")
    self.dialog:SetActive(false)
  end)
  self.bot = os.getenv("INPUTGAME_BOT") == "1"
  log("start")
end

-- The headless player: at fixed frames it injects what a player would do.
local botSteps = {
  [10] = function() Input.MouseButton(0, true, 170, 270) Input.MouseButton(0, false, 170, 270) end,
  [12] = function() Input.TypeText("Ann") end,
  [14] = function() Input.Compose("り") end,
  [16] = function() Input.Compose("りん") end,
  [30] = function() Input.Compose("") Input.TypeText("林") end,
  [32] = function() Input.PressKey(KeyCode.Return) end,
  [40] = function() Input.MoveMouse(490, 150) Input.Scroll(0, -3) end,
  [80] = function() Input.Scroll(0, -3) Input.Scroll(0, -3) end,
  [130] = function() Input.PressKey("Escape") end,
  [160] = function() Input.MouseButton(0, true, 250, 145) Input.MouseButton(0, false, 250, 145) end,
}

function luaMain:update()
  if self.bot and botSteps[Time.frameCount] then botSteps[Time.frameCount]() end
  if Input.GetKeyDown(KeyCode.Escape) then
    log("back key down at frame %d", Time.frameCount)
    self.dialog:SetActive(not self.dialog.activeSelf)
  end
  if Input.GetKeyUp("Escape") then log("back key up at frame %d", Time.frameCount) end
  if Input.mouseScrollDelta.y ~= 0 then
    log("wheel %d over the list: %s", Input.mouseScrollDelta.y, tostring(EventSystem.current:IsPointerOverGameObject()))
  end
  if self.listMoved and Time.frameCount % 10 == 0 then
    log("list at %.2f", self.listMoved)
    self.listMoved = nil
  end
end

function luaMain:getAudioManager() return { playSound = function() end } end
function luaMain:onApplicationQuit() log("quit at frame %d", Time.frameCount) end
