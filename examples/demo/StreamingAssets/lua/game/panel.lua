-- The demo's screen: a textured cube turning in front of a sky box, and a UI panel over it with a
-- button, a toggle, a slider, a scroll view of rows and text labels. Everything is made from the
-- scripts through the host's classes. The panel slides in with a clip; the icon by its title idles
-- and hops (every 3 seconds and at each press of the button) under an animator, and its hop flashes the glow behind it.
local Panel = {}

local function vec2(x, y) return Vector2.New(x, y) end

-- A UI element at (x, y) of its parent's bottom-left corner, w x h canvas units, optionally an image.
local function element(name, parent, x, y, w, h, color)
  local o = SceneObject.Create(name, parent)
  local r = o:AddComponent("UiRect")
  r.anchorMin = vec2(0, 0)
  r.anchorMax = vec2(0, 0)
  r.pivot = vec2(0, 0)
  r.anchoredPosition = vec2(x, y)
  r.sizeDelta = vec2(w, h)
  if color then o:AddComponent("Image").color = color end
  return o
end

local function label(name, parent, text, x, y, w, h, size, color)
  local o = element(name, parent, x, y, w, h)
  local t = o:AddComponent("Text")
  t.text = text
  t.fontSize = size or 24
  t.alignment = TextAnchor.MiddleLeft
  t.color = color or Color.New(1, 1, 1, 1)
  return t
end

local function checker(size, a, b)
  local tex = Texture2D.New(size, size)
  tex.filterMode = FilterMode.Point
  for y = 0, size - 1 do
    for x = 0, size - 1 do
      tex:SetPixel(x, y, ((x + y) % 2 == 0) and a or b)
    end
  end
  tex:Apply()
  return tex
end

-- A sky from deep blue overhead to pale at the horizon, as a panorama of one column.
local function skyTexture()
  local tex = Texture2D.New(1, 32)
  for y = 0, 31 do
    local t = y / 31
    tex:SetPixel(0, y, Color.New(0.55 - 0.4 * t, 0.7 - 0.35 * t, 0.95 - 0.15 * t, 1))
  end
  tex:Apply()
  return tex
end

-- A unit cube: four vertices and two triangles per face, uv 0..1 and the face's normal on each.
local function cubeMesh(filter)
  local faces = {
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}},
    {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},
    {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}},
    {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
  }
  local facing = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}
  local vertices, normals, uv, triangles = {}, {}, {}, {}
  local corners = {vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)}
  for f, face in ipairs(faces) do
    local base = (f - 1) * 4
    local n = facing[f]
    for i, p in ipairs(face) do
      vertices[#vertices + 1] = Vector3.New(p[1], p[2], p[3])
      normals[#normals + 1] = Vector3.New(n[1], n[2], n[3])
      uv[#uv + 1] = corners[i]
    end
    for _, i in ipairs({0, 1, 2, 0, 2, 3}) do triangles[#triangles + 1] = base + i end
  end
  filter.vertices = vertices
  filter.normals = normals
  filter.uv = uv
  filter.triangles = triangles
end

function Panel.build()
  local self = {}
  -- The 3D scene.
  local sky = Material.New("Skybox/Panoramic")
  sky.mainTexture = skyTexture()
  CGameUtils.SetSkyBox(sky)
  local camObject = SceneObject.Create("Main Camera")
  camObject.localPosition = Vector3.New(-2.4, 0, -7)
  local cam = camObject:AddComponent("Camera")
  cam.clearFlags = CameraClearFlags.Skybox
  cam.fieldOfView = 50
  self.cube = SceneObject.Create("Cube")
  self.cube.localPosition = Vector3.New(0, 0, 0)
  cubeMesh(self.cube:AddComponent("MeshFilter"))
  -- Lit: a warm sun from the upper left and a blue point light circling in front.
  local cubeMaterial = Material.New("Unlit/Texture")
  cubeMaterial.shader = Shader.Find("Standard")
  cubeMaterial:SetFloat("_Glossiness", 0.6)
  cubeMaterial.mainTexture = checker(8, Color.New(0.95, 0.55, 0.15, 1), Color.New(0.35, 0.15, 0.45, 1))
  self.cube:AddComponent("MeshRenderer").material = cubeMaterial
  RenderSettings.ambientLight = Color.New(0.22, 0.22, 0.28, 1)
  local sunObject = SceneObject.Create("Sun")
  sunObject:SetLocalEulerAngles(40, 35, 0)
  local sun = sunObject:AddComponent("Light")
  sun.type = LightType.Directional
  sun.color = Color.New(1, 0.95, 0.85, 1)
  sun.intensity = 0.7
  self.lamp = SceneObject.Create("Lamp")
  local lamp = self.lamp:AddComponent("Light")
  lamp.type = LightType.Point
  lamp.color = Color.New(0.35, 0.6, 1, 1)
  lamp.intensity = 2.4
  lamp.range = 5
  self.angle = 0

  -- The UI.
  local canvasObject = SceneObject.Create("GameCanvas")
  canvasObject:AddComponent("Canvas").sortingOrder = 10
  local scaler = canvasObject:AddComponent("CanvasScaler")
  scaler.referenceResolution = vec2(1280, 720)
  scaler.matchWidthOrHeight = 1
  local panel = element("Panel", canvasObject, 40, 40, 560, 640, Color.New(0.08, 0.1, 0.16, 0.88))
  label("Title", panel, "Tidewell demo", 30, 570, 500, 50, 36)

  -- Animation: the panel's entrance clip, and the icon's states (anim/*.json in the package).
  local anims = CFrameworkUtils.ExternalResPath(false) .. "anim/"
  panel:AddComponent("CanvasGroup")
  panel:AddComponent("Animation").clip = AnimationClip.Load(anims .. "panel-in.json")  -- plays at once
  local icon = element("Icon", panel, 505, 595, 44, 44, Color.New(1, 0.85, 0.2, 1))
  icon:GetComponent("UiRect").pivot = vec2(0.5, 0.5)
  local glow = element("eff", icon, 22, 22, 44, 44, Color.New(1, 1, 1, 0))
  glow:GetComponent("UiRect").pivot = vec2(0.5, 0.5)
  glow:AddComponent("Animation").clip = AnimationClip.Load(anims .. "icon-flash.json")
  icon:AddComponent("CAnimationEvent")  -- the hop's "eff" event restarts the glow
  self.icon = icon:AddComponent("Animator")
  self.icon.runtimeAnimatorController = AnimatorController.Load(anims .. "icon.json")
  -- Lines in other scripts: the default font is Latin, so these come from the fallback fonts.
  label("Chinese", canvasObject, "欢迎来到潮汐井：游戏更新完成。", 660, 630, 600, 44, 28)
  label("Greetings", canvasObject, "Добро пожаловать · 환영합니다 · Καλώς ήρθατε · שלום", 660, 590, 600, 40, 22)

  -- A button that counts its presses.
  local button = element("Button", panel, 30, 480, 240, 64, Color.New(0.2, 0.55, 0.95, 1))
  label("Label", button, "Press me", 20, 0, 200, 64, 26)
  local pressed = label("Pressed", panel, "not pressed yet", 300, 480, 240, 64, 22, Color.New(0.8, 0.85, 0.9, 1))
  local presses = 0
  button:AddComponent("Button").onClick:AddListener(function()
    presses = presses + 1
    pressed.text = "pressed " .. presses .. (presses == 1 and " time" or " times")
    print("demo: button pressed (" .. presses .. ")")
    luaMain:getAudioManager():playSound("click")
    self.icon:SetTrigger("hop")
  end)
  self.presses = function() return presses end

  -- A toggle: its box shows a mark while it is on.
  local toggleObject = element("Toggle", panel, 30, 400, 48, 48, Color.New(0.9, 0.9, 0.9, 1))
  local mark = element("Mark", toggleObject, 10, 10, 28, 28, Color.New(0.15, 0.7, 0.3, 1))
  local toggle = toggleObject:AddComponent("Toggle")
  toggle.isOn = true
  label("ToggleLabel", panel, "Music", 96, 400, 200, 48, 24)
  toggle.onValueChanged:AddListener(function(on)
    mark:SetActive(on)
    luaMain:getAudioManager():setMusic(on)
  end)

  -- A slider: the fill follows the value.
  local track = element("Slider", panel, 30, 330, 360, 24, Color.New(0.3, 0.32, 0.38, 1))
  local fill = element("Fill", track, 0, 0, 180, 24, Color.New(0.95, 0.75, 0.2, 1))
  local slider = track:AddComponent("Slider")
  local volume = label("Volume", panel, "volume 50%", 410, 320, 140, 44, 22)
  slider.onValueChanged:AddListener(function(v)
    fill:GetComponent("UiRect").sizeDelta = vec2(360 * v, 24)
    volume.text = string.format("volume %d%%", math.floor(v * 100 + 0.5))
  end)
  slider.value = 0.5

  -- A scroll view of rows, clipped at its viewport.
  local view = element("Scroll", panel, 30, 30, 500, 270, Color.New(0.14, 0.16, 0.22, 1))
  view:AddComponent("RectMask")
  local content = element("Content", view, 0, 270 - 20 * 52, 500, 20 * 52)
  for i = 1, 20 do
    local row = element("Row" .. i, content, 8, (20 - i) * 52 + 4, 484, 44,
      (i % 2 == 0) and Color.New(0.22, 0.25, 0.33, 1) or Color.New(0.18, 0.2, 0.27, 1))
    label("Text", row, string.format("Row %d  -  score %d", i, 1000 - i * 37), 16, 0, 460, 44, 22)
  end
  local scroll = view:AddComponent("ScrollRect")
  scroll.horizontal = false
  scroll.viewport = view:GetComponent("UiRect")
  scroll.content = content:GetComponent("UiRect")
  return setmetatable(self, {__index = Panel})
end

function Panel:update(dt)
  self.angle = self.angle + 40 * dt
  -- The icon hops by itself every 3 seconds too.
  self.idle = (self.idle or 0) + dt
  if self.idle >= 3 then
    self.idle = 0
    self.icon:SetTrigger("hop")
  end
  self.cube:SetLocalEulerAngles(20, self.angle, 10)
  local a = math.rad(self.angle * 1.5)
  self.lamp.localPosition = Vector3.New(1.8 * math.cos(a), 0.6, -1.9 + 0.6 * math.sin(a))
end

return Panel
