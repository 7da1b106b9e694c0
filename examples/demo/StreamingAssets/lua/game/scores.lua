-- The demo's game-server client: asks the server for the score list and prints it.
-- Protocol: request 1 (short 1, UTF player), response 2 (short 2, int count, count x (UTF name, int score)).
local Scores = {}

Scores.host, Scores.port = "127.0.0.1", 7788

function Scores.connect()
  CNetworkManager.Inst:Init()
  print("demo: connecting to the game server at " .. Scores.host .. ":" .. Scores.port)
  CNetworkManager.Inst:SendConect(Scores.host, Scores.port)
end

function Scores.request(player)
  local msg = ByteBuffer.New()
  msg:WriteShort(1)
  msg:WriteUTF(player)
  CNetworkManager.Inst:SendMessage(msg)
  print("demo: asked the server for the scores of " .. player)
end

ProtocolManager = {}

function ProtocolManager.recieve(buf)
  local id = buf:ReadShort()
  if id == 2 then
    local count = buf:ReadInt()
    print("demo: the server sent " .. count .. " scores")
    for i = 1, count do
      local name, score = buf:ReadUTF(), buf:ReadInt()
      print(string.format("demo:   %d. %-8s %6d", i, name, score))
    end
  else
    print("demo: the server sent message " .. id)
  end
end

return Scores
