-- The game's screens: the title, the level select (a virtual list of every level), the level
-- pop-up with its tabs, and the win screen with its score counter and reward burst. Each is built
-- once from its file under lua/ui/ and shown or hidden; `Screens.show(name)` switches between them.
local Art = require "game.art"
local Ui = require "game.ui"
local Save = require "game.save"
local Levels = require "game.levels"
local Season = require "game.season"

local Screens = {}

local function show(root, on) root:SetActive(on) end

-- Title ------------------------------------------------------------------------------------------

local Title = {}

function Title.build(canvas)
  Title.root = Ui.load("title", canvas)
  Title.stats = Ui.find(Title.root, "stats", "UIRichText")
  Title.play = Ui.find(Title.root, "play")
  Title.board = Ui.find(Title.root, "leaderboard")
  -- A development run (--dev) reads the source folder, which has no version.txt until it is packed.
  local ok, version = pcall(CFrameworkUtils.GetLocalVersion)
  Ui.find(Title.root, "version", "Text").text = ok and "v" .. version:gsub("%s+$", "") or "development run"
  if Season.banner then
    Ui.find(Title.root, "bannerLabel", "Text").text = Season.banner
    Ui.find(Title.root, "banner"):SetActive(true)
    print("tidepool: season banner: " .. Season.banner)
  end
  -- The Play button breathes under its animator; a press plays its Press state.
  local playAnimator = Title.play:GetComponent("Animator")
  Ui.onClick(Title.play, function()
    playAnimator:SetTrigger("press")
    Screens.show("levels")
  end)
  Ui.onClick(Title.board, function() Screens.show("board") end)
end

function Title.refresh()
  local stars, score = Save.totals()
  Title.stats.text = string.format("<color=#ffd23f>★ %d</color>    best score %d", stars, score)
  print(string.format("tidepool: progress %d stars, best score %d", stars, score))
end

-- Level select -------------------------------------------------------------------------------------

local LevelSelect = {}

local tileColors = {
  cleared = Color.New(0.16, 0.62, 0.66, 1),
  next = Color.New(1, 0.48, 0.35, 1),
  locked = Color.New(0.12, 0.2, 0.3, 0.95),
}

function LevelSelect.build(canvas)
  LevelSelect.root = Ui.load("levels", canvas)
  LevelSelect.stars = Ui.find(LevelSelect.root, "stars", "Text")
  LevelSelect.list = Ui.find(LevelSelect.root, "list", "UIList")
  LevelSelect.view = Ui.find(LevelSelect.root, "view")
  Ui.onClick(Ui.find(LevelSelect.root, "back"), function() Screens.show("title") end)
  LevelSelect.list:setProxy(LevelSelect, "onItemShow", LevelSelect.showTile)
  LevelSelect.list:setProxy(LevelSelect, "onItemRefresh", LevelSelect.showTile)
  LevelSelect.list:setProxy(LevelSelect, "onItemClick", LevelSelect.clickTile)
  for n = 1, Levels.count do LevelSelect.list:addItem(n) end
end

-- Fills a tile as its record comes into view (the list reuses a few tile objects for all levels).
function LevelSelect:showTile(item, n)
  local tile, open, stars = item.go, LevelSelect.isOpen(n), Save.starsOf(n)
  tile:GetComponent("Image").color = stars > 0 and tileColors.cleared or (open and tileColors.next or tileColors.locked)
  local number = Ui.find(tile, "tileNumber", "Text")
  number.text = tostring(n)
  number.color = open and Color.New(1, 1, 1, 1) or Color.New(0.45, 0.55, 0.68, 1)
  Ui.find(tile, "tileStars", "UIRichText").text = Ui.stars(stars)
end

function LevelSelect.isOpen(n) return n <= Save.cleared() + 1 end

-- A click on a tile, reported by the list with the tile's record: an open level's pop-up, or a
-- shake for a locked one.
function LevelSelect:clickTile(item, n)
  luaMain:getAudioManager():playSound("click")
  if LevelSelect.isOpen(n) then Screens.popup(n) else Ui.tweens:ShakePos(item.go, 0.3, 6) end
end

function LevelSelect.refresh()
  local stars = Save.totals()
  LevelSelect.stars.text = "★ " .. stars
  LevelSelect.list:refresh()
  LevelSelect.list:refreshView(true)
end

-- The row object of level n while it is in view.
function LevelSelect.tileOf(n)
  local item = LevelSelect.list:getItem(n - 1)
  return item and item.visible and item.go or nil
end

-- Level pop-up -------------------------------------------------------------------------------------

local Popup = {}

function Popup.build(canvas)
  Popup.root = Ui.load("popup", canvas)
  Popup.panel = Ui.find(Popup.root, "panel")
  Popup.title = Ui.find(Popup.panel, "title", "UIRichText")
  Popup.pages = {}
  for i = 0, 2 do Popup.pages[i] = Ui.find(Popup.panel, "page" .. i, "UIRichText") end
  Popup.tabs = {}
  for i = 0, 2 do Popup.tabs[i] = Ui.find(Popup.panel, "tab" .. i) end
  Ui.find(Popup.panel, "tabs", "UITabs"):setProxy(Popup, "onSelect", function(_, tab, index)
    luaMain:getAudioManager():playSound("click")
    print("tidepool: tab " .. index)
  end)
  Ui.onClick(Ui.find(Popup.panel, "close"), function() Popup.close() end)
  Ui.onClick(Ui.find(Popup.panel, "start"), function()
    Popup.close()
    Screens.win(Popup.level)
  end)
  show(Popup.root, false)
end

function Popup.open(n)
  local info = Levels.info(n)
  Popup.level = n
  Popup.title.text = string.format("<outline=2,2,#06213b><gradient=#ffffff,#9fe8ff>Level %d</gradient></outline>", n)
  Popup.pages[0].text = string.format("Score <color=#ffd23f>%d</color> points\nin <color=#5fe0d8>%d</color> moves", info.target, info.moves)
  Popup.pages[1].text = string.format("%s\n<color=#ff9a7a>%d shells</color> · 贝壳", Ui.stars(3), info.shells)
  Popup.pages[2].text = "Chain three or more pearls.\n连击可以得到更多分数！\nコンボでスコアアップ！"
  show(Popup.root, true)
  Ui.popIn(Popup.panel)
  print("tidepool: level " .. n .. " opened")
end

function Popup.close() show(Popup.root, false) end

-- Win screen ---------------------------------------------------------------------------------------

local Win = {}

function Win.build(canvas)
  Win.root = Ui.load("win", canvas)
  Win.panel = Ui.find(Win.root, "panel")
  Win.title = Ui.find(Win.panel, "title", "UIRichText")
  Win.stars = Ui.find(Win.panel, "stars", "UIRichText")
  Win.score = Ui.find(Win.panel, "score", "Text")
  Win.continue = Ui.find(Win.panel, "continue")
  -- The burst: eighteen copies of piece.json (the file's count), and sparkles drawn in the scene
  -- behind the canvas.
  Win.burst = Ui.find(Win.panel, "burst")
  local sparkles = Ui.load("sparkles")
  sparkles:GetComponent("ParticleSystemRenderer").material = Art.sparkle
  Win.sparkles = sparkles:GetComponent("ParticleSystem")
  Ui.onClick(Win.continue, function() Screens.show("levels") end)
  show(Win.root, false)
end

function Win.open(n)
  local info = Levels.info(n)
  Save.win(n, info.stars, info.score)
  Win.title.text = string.format("<outline=3,2,#3a1a00><gradient=#fff2a8,#ff9d2e>Level %d cleared!</gradient></outline>", n)
  Win.stars.text = Ui.stars(info.stars)
  show(LevelSelect.root, false)   -- the sea and the sparkles around the panel, not the tiles
  show(Win.root, true)
  Ui.popIn(Win.panel)
  Ui.tweens:Number(0, info.score, 1.2, function(value) Win.score.text = "Score " .. math.floor(value + 0.5) end)
  for i = 0, Win.burst.childCount - 1 do
    local piece = Win.burst:GetChild(i)
    piece:SetActive(false)
    piece:SetActive(true)  -- each switch-on launches the piece afresh
  end
  Win.sparkles:Play()
  print(string.format("tidepool: level %d won, %d stars, score %d", n, info.stars, info.score))
end

----------------------------------------------------------------------------------------------------

Screens.title, Screens.levels, Screens.popupScreen, Screens.winScreen = Title, LevelSelect, Popup, Win

function Screens.build(canvas, board)
  Save.load()
  Title.build(canvas)
  LevelSelect.build(canvas)
  Screens.board = board
  board.build(canvas, function() Screens.show("title") end)
  Popup.build(canvas)
  Win.build(canvas)
  Screens.show("title")
end

-- Shows one of "title", "levels", "board".
function Screens.show(name)
  Screens.current = name
  show(Title.root, name == "title")
  show(LevelSelect.root, name == "levels")
  Screens.board.setShown(name == "board")
  show(Win.root, false)
  if name == "title" then Title.refresh() elseif name == "levels" then LevelSelect.refresh() end
  print("tidepool: screen " .. name)
end

function Screens.popup(n) Popup.open(n) end
function Screens.win(n) Win.open(n) end

-- The back key: closes the pop-up, else goes back a screen; on the title it quits.
function Screens.back()
  if Popup.root.activeSelf then Popup.close()
  elseif Win.root.activeSelf then Screens.show("levels")
  elseif Screens.current ~= "title" then Screens.show("title")
  else
    print("tidepool: quit chosen")
    Application.Quit()
  end
end

return Screens
