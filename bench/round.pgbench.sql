-- The devices' order round as RestVelmora1 runs it on PostgreSQL, for pgbench -M prepared:
-- occupy a table, place one line, place five lines (one transaction per line, the order's
-- lines read back after each placing), free the table. Client n uses table n + 1.
\set t :client_id + 1
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
UPDATE Parametres SET inctb = COALESCE(inctb, 0) + 1 WHERE ID = (SELECT MIN(ID) FROM Parametres) RETURNING inctb \gset
SELECT DISTINCT USERNUM FROM busytable WHERE Busy <> 0 AND USERNUM >= :inctb ORDER BY USERNUM;
SAVEPOINT velmora_part;
UPDATE busytable SET Busy = 1, USERNUM = :inctb, OFICIANT = 'w' WHERE ID = :row_id;
RELEASE SAVEPOINT velmora_part;
COMMIT;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SELECT ID AS dish_id, Dasaxeleba AS dish_name, asagebi AS dish_cost, gasayidi AS dish_price, tipi AS dish_type, Field1, raodenoba, momwodebeli FROM kerdzebi WHERE ID = 1 \gset
SELECT COUNT(*) AS routed FROM uplebebi WHERE ganyofileba ILIKE :dish_type ESCAPE '' \gset
INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (:dish_id, :dish_name, :dish_cost, :dish_price, 1, 'w', CAST(LOCALTIMESTAMP AS DATE), LEAST(:routed, 1), LOCALTIMESTAMP(0), NULL, LEAST(:routed, 1), :t, :inctb) RETURNING ID;
COMMIT;
SELECT ID, Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, momsaxureoba, USERNUM FROM Shekvetebi WHERE USERNUM = :inctb ORDER BY ID;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SELECT ID AS dish_id, Dasaxeleba AS dish_name, asagebi AS dish_cost, gasayidi AS dish_price, tipi AS dish_type, Field1, raodenoba, momwodebeli FROM kerdzebi WHERE ID = 1 \gset
SELECT COUNT(*) AS routed FROM uplebebi WHERE ganyofileba ILIKE :dish_type ESCAPE '' \gset
INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (:dish_id, :dish_name, :dish_cost, :dish_price, 1, 'w', CAST(LOCALTIMESTAMP AS DATE), LEAST(:routed, 1), LOCALTIMESTAMP(0), NULL, LEAST(:routed, 1), :t, :inctb) RETURNING ID;
COMMIT;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SELECT ID AS dish_id, Dasaxeleba AS dish_name, asagebi AS dish_cost, gasayidi AS dish_price, tipi AS dish_type, Field1, raodenoba, momwodebeli FROM kerdzebi WHERE ID = 1 \gset
SELECT COUNT(*) AS routed FROM uplebebi WHERE ganyofileba ILIKE :dish_type ESCAPE '' \gset
INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (:dish_id, :dish_name, :dish_cost, :dish_price, 1, 'w', CAST(LOCALTIMESTAMP AS DATE), LEAST(:routed, 1), LOCALTIMESTAMP(0), NULL, LEAST(:routed, 1), :t, :inctb) RETURNING ID;
COMMIT;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SELECT ID AS dish_id, Dasaxeleba AS dish_name, asagebi AS dish_cost, gasayidi AS dish_price, tipi AS dish_type, Field1, raodenoba, momwodebeli FROM kerdzebi WHERE ID = 1 \gset
SELECT COUNT(*) AS routed FROM uplebebi WHERE ganyofileba ILIKE :dish_type ESCAPE '' \gset
INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (:dish_id, :dish_name, :dish_cost, :dish_price, 1, 'w', CAST(LOCALTIMESTAMP AS DATE), LEAST(:routed, 1), LOCALTIMESTAMP(0), NULL, LEAST(:routed, 1), :t, :inctb) RETURNING ID;
COMMIT;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SELECT ID AS dish_id, Dasaxeleba AS dish_name, asagebi AS dish_cost, gasayidi AS dish_price, tipi AS dish_type, Field1, raodenoba, momwodebeli FROM kerdzebi WHERE ID = 1 \gset
SELECT COUNT(*) AS routed FROM uplebebi WHERE ganyofileba ILIKE :dish_type ESCAPE '' \gset
INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (:dish_id, :dish_name, :dish_cost, :dish_price, 1, 'w', CAST(LOCALTIMESTAMP AS DATE), LEAST(:routed, 1), LOCALTIMESTAMP(0), NULL, LEAST(:routed, 1), :t, :inctb) RETURNING ID;
COMMIT;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SELECT ID AS dish_id, Dasaxeleba AS dish_name, asagebi AS dish_cost, gasayidi AS dish_price, tipi AS dish_type, Field1, raodenoba, momwodebeli FROM kerdzebi WHERE ID = 1 \gset
SELECT COUNT(*) AS routed FROM uplebebi WHERE ganyofileba ILIKE :dish_type ESCAPE '' \gset
INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (:dish_id, :dish_name, :dish_cost, :dish_price, 1, 'w', CAST(LOCALTIMESTAMP AS DATE), LEAST(:routed, 1), LOCALTIMESTAMP(0), NULL, LEAST(:routed, 1), :t, :inctb) RETURNING ID;
COMMIT;
SELECT ID, Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, momsaxureoba, USERNUM FROM Shekvetebi WHERE USERNUM = :inctb ORDER BY ID;
BEGIN;
SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE TableNum = :t ORDER BY ID LIMIT 1 FOR UPDATE \gset row_
SAVEPOINT velmora_part;
UPDATE busytable SET Busy = 0, USERNUM = -1, OFICIANT = 'w' WHERE ID = :row_id;
RELEASE SAVEPOINT velmora_part;
COMMIT;
