-- A reward burst: twelve coloured items fly off and fall, six stars twinkle, and sparkles keep
-- moving while the game is paused. The pieces come from templates/fireworks.json; switching the
-- burst's objects on again replays it with new random values.
local Fireworks = {}
Fireworks.__index = Fireworks

local function eachChild(object, fn)
  for i = 0, object.childCount - 1 do fn(object:GetChild(i)) end
end

-- The twinkling stars of the template name the sprite "star": a small white diamond, named in the
-- texture library before the template is built.
local function addStarSprite()
  if TextureLibrary.Contains("star") then return end
  local size = 16
  local tex = Texture2D.New(size, size)
  local c = (size - 1) / 2
  for y = 0, size - 1 do
    for x = 0, size - 1 do
      local d = math.abs(x - c) + math.abs(y - c)
      tex:SetPixel(x, y, Color.New(1, 1, 1, math.max(0, math.min(1, (c + 0.5 - d)))))
    end
  end
  tex:Apply()
  TextureLibrary.AddTexture("star", tex)
end

function Fireworks.new(storage)
  addStarSprite()
  local root = ObjectTemplate.Load(storage .. "templates/fireworks.json"):Instantiate()
  local self = setmetatable({ root = root, frames = 0, bursts = 1 }, Fireworks)
  self.burst = root:FindChild("burst")
  self.stars = root:FindChild("stars")
  self.sparkles = root:FindChild("sparkles"):GetComponent("ParticleSystem")
  return self
end

-- Puts the items and stars on a canvas, at (x, y) of its reference resolution, so that they are drawn:
-- items as small coloured squares, stars as white ones.
function Fireworks:showOn(canvas, x, y)
  local palette = { Color.New(0.95, 0.3, 0.3, 1), Color.New(0.3, 0.85, 0.4, 1), Color.New(0.3, 0.6, 1, 1), Color.New(1, 0.85, 0.2, 1) }
  for g, group in ipairs({ self.burst, self.stars }) do
    group:SetParent(canvas)
    local r = group:GetComponent("UiRect") or group:AddComponent("UiRect")
    r.anchorMin = Vector2.New(0, 0)
    r.anchorMax = Vector2.New(0, 0)
    r.anchoredPosition = Vector2.New(x, y)
    local i = 0
    eachChild(group, function(o)
      i = i + 1
      local rect = o:GetComponent("UiRect") or o:AddComponent("UiRect")
      rect.sizeDelta = g == 1 and Vector2.New(18, 18) or Vector2.New(10, 10)
      if g == 2 then  -- the stars on a ring around the burst
        local a = i * math.pi / 3
        rect.anchoredPosition = Vector2.New(90 * math.cos(a), 60 * math.sin(a))
      end
      o:GetComponent("Image").color = g == 1 and palette[(i - 1) % #palette + 1] or Color.New(1, 1, 1, 1)
    end)
  end
end

function Fireworks:flying()
  local n = 0
  eachChild(self.burst, function(o) if o.activeSelf then n = n + 1 end end)
  return n
end

-- Replays the burst and the stars.
function Fireworks:replay()
  self.bursts = self.bursts + 1
  for _, group in ipairs({ self.burst, self.stars }) do
    eachChild(group, function(o) o:SetActive(false) o:SetActive(true) end)
  end
end

-- Called every frame: a new burst every 90 frames; from frame 150 the game is paused for 30
-- frames, and the sparkles go on moving in real time.
function Fireworks:tick()
  self.frames = self.frames + 1
  if self.frames % 90 == 0 then self:replay() end
  if self.frames == 150 then
    Time.timeScale = 0
    print("fireworks: game paused, " .. self.sparkles.particleCount .. " sparkles")
  elseif self.frames == 180 then
    Time.timeScale = 1
    print("fireworks: game resumed, " .. self.sparkles.particleCount .. " sparkles, time " .. string.format("%.2f", self.sparkles.time))
  end
  if self.frames % 30 == 0 then
    print(string.format("fireworks: burst %d, %d items flying, %d sparkles", self.bursts, self:flying(), self.sparkles.particleCount))
  end
end

return Fireworks
