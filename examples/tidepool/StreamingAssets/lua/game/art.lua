-- The game's look: its sprites and its sea. The sprites are drawn here once at start-up (white
-- shapes with soft edges, tinted by each Image's colour) and named in the texture library, so the
-- screen files name them ("sprite": "button") and the package ships no image files.
local Art = {}

-- A w x h texture whose alpha is a rounded rectangle of corner radius r (pixels), edges smoothed
-- over one pixel; drawn at the size of its element it keeps its corners round.
local function rounded(w, h, r)
  local tex = Texture2D.New(w, h)
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      local dx = math.max(r - x - 0.5, x + 0.5 - (w - r), 0)
      local dy = math.max(r - y - 0.5, y + 0.5 - (h - r), 0)
      local alpha = math.max(0, math.min(1, r + 0.5 - math.sqrt(dx * dx + dy * dy)))
      tex:SetPixel(x, y, Color.New(1, 1, 1, alpha))
    end
  end
  tex:Apply()
  return tex
end

-- A soft round dot for the particles: opaque in the middle, fading to the rim.
local function dot(size)
  local tex = Texture2D.New(size, size)
  local c = (size - 1) / 2
  for y = 0, size - 1 do
    for x = 0, size - 1 do
      local d = math.sqrt((x - c) ^ 2 + (y - c) ^ 2) / c
      tex:SetPixel(x, y, Color.New(1, 1, 1, math.max(0, math.min(1, (1 - d) * 1.6))))
    end
  end
  tex:Apply()
  return tex
end

-- The sea behind the screens: a sky box of one column, from the lit surface down to the deep.
local function sea()
  local tex = Texture2D.New(1, 64)
  for y = 0, 63 do
    local t = math.max(0, math.min(1, (y - 20) / 24))
    tex:SetPixel(0, y, Color.New(0.02 + 0.10 * t, 0.07 + 0.28 * t, 0.16 + 0.36 * t, 1))
  end
  tex:Apply()
  return tex
end

-- Sprite sizes are a quarter or a half of the elements that show them (in the same proportions), which keeps
-- start-up quick; the smoothed edge then spans two to four canvas units.
local shapes = {
  panel = { 150, 130, 7 }, button = { 130, 38, 19 }, tile = { 76, 76, 12 },
  tab = { 88, 28, 10 }, row = { 170, 16, 6 }, banner = { 160, 13, 6 },
}

function Art.load()
  for name, s in pairs(shapes) do TextureLibrary.AddTexture(name, rounded(s[1], s[2], s[3])) end
  -- The sparkles' material carries the dot itself: a particle system's `texture` names only the
  -- host's textures, not the game's library.
  Art.sparkle = Material.New("Particles/Alpha Blended")
  Art.sparkle.mainTexture = dot(32)
  local sky = Material.New("Skybox/Panoramic")
  sky.mainTexture = sea()
  CGameUtils.SetSkyBox(sky)
end

return Art
