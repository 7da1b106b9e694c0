-- The leaderboard, from the game server over the host's binary TCP protocol (the bundled server is
-- examples/server). Messages, each a short id then its fields:
--   5 submit score  -> server: UTF player, int score        6 rank    <- server: int rank, int players
--   7 top scores    -> server: int how many                 8 top     <- server: int n, n x (UTF name, int score)
-- The server address is TIDEPOOL_SERVER (host:port), by default 127.0.0.1:7788.
local Ui = require "game.ui"
local Save = require "game.save"

local Board = { player = "you · 你", state = "offline" }

local address = os.getenv("TIDEPOOL_SERVER") or "127.0.0.1:7788"
Board.host, Board.port = address:match("^(.-):(%d+)$")
Board.port = tonumber(Board.port)

function Board.build(canvas, back)
  Board.root = Ui.load("board", canvas)
  Board.status = Ui.find(Board.root, "status", "Text")
  Board.list = Ui.find(Board.root, "list", "UIList")
  Board.list:setProxy(Board, "onItemShow", Board.showRow)
  Ui.onClick(Ui.find(Board.root, "back"), back)
  CNetworkManager.Inst:Init()
end

function Board.setShown(on)
  Board.root:SetActive(on)
  if not on then return end
  if Board.state == "online" then Board.ask()
  elseif Board.state ~= "connecting" then
    Board.state = "connecting"
    Board.status.text = "connecting…"
    CNetworkManager.Inst:SendConect(Board.host, Board.port)
  end
end

local function send(id, write)
  local message = ByteBuffer.New()
  message:WriteShort(id)
  write(message)
  CNetworkManager.Inst:SendMessage(message)
end

-- Sends the player's total and asks for the top ten.
function Board.ask()
  local _, score = Save.totals()
  send(5, function(m) m:WriteUTF(Board.player) m:WriteInt(score) end)
  send(7, function(m) m:WriteInt(10) end)
end

function Board.connected()
  Board.state = "online"
  if Board.root.activeSelf then Board.ask() end
end

function Board.disconnected(code)
  Board.state = "offline"
  Board.status.text = "offline"
  print("tidepool: no game server at " .. address .. " (" .. tostring(code) .. "); start build/src/tidewell_demo_server")
end

function Board:showRow(item, rank, name, score)
  local mine = name == Board.player
  local rankLabel = Ui.find(item.go, "rank", "Text")
  rankLabel.text = tostring(rank)
  rankLabel.color = mine and Color.New(1, 1, 1, 1) or Color.New(1, 0.82, 0.25, 1)
  Ui.find(item.go, "name", "Text").text = name
  Ui.find(item.go, "score", "Text").text = tostring(score)
  item.go:GetComponent("Image").color = mine and Color.New(1, 0.48, 0.35, 0.95) or Color.New(0.07, 0.16, 0.28, 0.92)
end

function Board.received(buffer)
  local id = buffer:ReadShort()
  if id == 6 then
    local rank, players = buffer:ReadInt(), buffer:ReadInt()
    Board.status.text = string.format("#%d of %d", rank, players)
  elseif id == 8 then
    Board.list:clear()
    for rank = 1, buffer:ReadInt() do Board.list:addItem(rank, buffer:ReadUTF(), buffer:ReadInt()) end
    Board.list:refresh()
    Board.loaded = (Board.loaded or 0) + 1
    print("tidepool: leaderboard of " .. Board.list:getItemCount())
  else
    print("tidepool: the server sent message " .. id)
  end
end

return Board
